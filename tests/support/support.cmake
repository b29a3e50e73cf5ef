# What the tests and the benchmarks share: temporary folders, the one pty
# driver and what /proc says about the processes a run starts. Included from tests/ and from bench/, which is built without tests.
include_guard(GLOBAL)

add_library(pp_test_support STATIC
  ${PROJECT_SOURCE_DIR}/tests/support/test_files.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/pty_driver.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/processes.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/terminal_modes.cpp)
target_include_directories(pp_test_support PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(pp_test_support PUBLIC util)
# Options are named by designated initializers, only those that a caller sets.
target_compile_options(pp_test_support PUBLIC -Wno-missing-field-initializers)
