# What the tests and the benchmarks share, as libraries with include roots of
# their own like the production ones: a target sees the support headers of what
# it links and nothing else of the tree. Included from tests/, bench/ and
# tests/fuzz/, each of which may be built without the others.
include_guard(GLOBAL)

set(pp_support_dir ${PROJECT_SOURCE_DIR}/tests/support)

# Temporary folders and files, the one pty driver, what /proc says about the
# processes a run starts, terminal modes compared.
add_library(pp_test_support STATIC
  ${pp_support_dir}/test_files.cpp
  ${pp_support_dir}/pty_driver.cpp
  ${pp_support_dir}/processes.cpp
  ${pp_support_dir}/terminal_modes.cpp)
primeprint_include_root(pp_test_support PUBLIC
  ${pp_support_dir}/test_files.hpp ${pp_support_dir}/pty_driver.hpp ${pp_support_dir}/processes.hpp
  ${pp_support_dir}/terminal_modes.hpp)
target_link_libraries(pp_test_support PUBLIC util)
# Options are named by designated initializers, only those that a caller sets.
target_compile_options(pp_test_support PUBLIC -Wno-missing-field-initializers)

# A run of the run-time's own on the in-memory services, and channels over the
# in-memory files: the model's tests, fuzzers and benchmarks.
add_library(pp_memory_run INTERFACE)
primeprint_include_root(pp_memory_run INTERFACE ${pp_support_dir}/memory_run.hpp ${pp_support_dir}/file_channel_test.hpp)
target_link_libraries(pp_memory_run INTERFACE pp_runtime pp_platform_memory)

# The whole program on the in-memory services, and the prime test on a run of
# its own.
add_library(pp_app_run INTERFACE)
primeprint_include_root(pp_app_run INTERFACE ${pp_support_dir}/whole_run.hpp ${pp_support_dir}/prime_verdict.hpp)
target_link_libraries(pp_app_run INTERFACE pp_app pp_memory_run)

# The literal extended-real trial division that the prime test is held to.
add_library(pp_reference INTERFACE)
primeprint_include_root(pp_reference INTERFACE ${PROJECT_SOURCE_DIR}/tests/reference/*.hpp)

# The key decoder fed as the fuzzer feeds it, and replayed by its tests.
add_library(pp_key_decoder_harness INTERFACE)
primeprint_include_root(pp_key_decoder_harness INTERFACE ${PROJECT_SOURCE_DIR}/tests/fuzz/key_decoder_harness.hpp)
target_link_libraries(pp_key_decoder_harness INTERFACE pp_platform)

# A capability's string through the check of its parameters and terminfo's
# tparm, as the fuzzer feeds it and its tests replay it.
add_library(pp_capability_parameters_harness STATIC ${PROJECT_SOURCE_DIR}/tests/fuzz/capability_parameters_harness.cpp)
primeprint_include_root(pp_capability_parameters_harness PUBLIC
  ${PROJECT_SOURCE_DIR}/tests/fuzz/capability_parameters_harness.hpp)
target_include_directories(pp_capability_parameters_harness PRIVATE ${TERMINFO_INCLUDE_DIR})
target_link_libraries(pp_capability_parameters_harness PUBLIC pp_platform PRIVATE ${TERMINFO_LIBRARY})

# The spooler tests' private CUPS scheduler.
add_library(pp_private_cups STATIC ${PROJECT_SOURCE_DIR}/tests/spooler/private_cups.cpp)
primeprint_include_root(pp_private_cups PUBLIC ${PROJECT_SOURCE_DIR}/tests/spooler/private_cups.hpp)
target_compile_definitions(pp_private_cups PRIVATE PRIMEPRINT_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
