# The flags of the builds that are shipped (Release and RelWithDebInfo):
# Debian's hardening, and nothing of where or when the build ran, so that two
# builds of one commit are the same program. Included from CMakeLists.txt
# before any target.
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)

set(primeprint_shipped_configs $<CONFIG:Release,RelWithDebInfo>)

# A packager's flags (dpkg-buildflags exports CPPFLAGS, CXXFLAGS and LDFLAGS)
# are the whole hardening when given. CMake takes CXXFLAGS and LDFLAGS into
# CMAKE_CXX_FLAGS and CMAKE_EXE_LINKER_FLAGS on the first configure; CPPFLAGS,
# which CMake leaves alone, is kept in the cache the same way.
set(primeprint_packager_flags "$ENV{CPPFLAGS}$ENV{CXXFLAGS}$ENV{LDFLAGS}")
if(primeprint_packager_flags STREQUAL "")
  set(primeprint_hardening_default ON)
else()
  set(primeprint_hardening_default OFF)
endif()
option(PRIMEPRINT_HARDENING
       "Debian's hardening flags in Release and RelWithDebInfo builds (off by default when CPPFLAGS, CXXFLAGS or LDFLAGS are given)"
       ${primeprint_hardening_default})
set(PRIMEPRINT_CPPFLAGS "$ENV{CPPFLAGS}" CACHE STRING "Preprocessor flags, from CPPFLAGS at the first configure")
separate_arguments(primeprint_cppflags UNIX_COMMAND "${PRIMEPRINT_CPPFLAGS}")
add_compile_options(${primeprint_cppflags})

# The flags of dpkg-buildflags with hardening=+all, less those that the
# compiler or the machine lacks (-fcf-protection is x86's,
# -mbranch-protection arm64's). The sanitizer and
# fuzz builds keep their own instrumentation alone: fortified calls hide
# faults from AddressSanitizer.
if(PRIMEPRINT_HARDENING AND NOT PRIMEPRINT_SANITIZE AND NOT PRIMEPRINT_FUZZ)
  set(primeprint_hardening_compile -D_FORTIFY_SOURCE=2 -Wformat -Werror=format-security)
  # A position-independent program, so that the loader can place it anywhere:
  # Debian's compilers make one by default, and -fPIE says so everywhere else.
  # (CMake's POSITION_INDEPENDENT_CODE would build the libraries with -fPIC,
  # whose interposable calls the optimiser may not inline.)
  foreach(flag -fPIE -fstack-protector-strong -fstack-clash-protection -fcf-protection -mbranch-protection=standard)
    string(MAKE_C_IDENTIFIER "primeprint_has${flag}" result)
    check_cxx_compiler_flag(${flag} ${result})
    if(${result})
      list(APPEND primeprint_hardening_compile ${flag})
    endif()
  endforeach()
  check_linker_flag(CXX "LINKER:-z,relro,-z,now" primeprint_has_relro_now)
  check_linker_flag(CXX -pie primeprint_has_pie)
  add_compile_options("$<${primeprint_shipped_configs}:${primeprint_hardening_compile}>")
  if(primeprint_has_relro_now)
    add_link_options("$<${primeprint_shipped_configs}:LINKER:-z,relro,-z,now>")
  endif()
  if(primeprint_has_pie AND primeprint_has_fPIE)
    add_link_options("$<${primeprint_shipped_configs}:-pie>")
  endif()
endif()

# No build path in the program: file names in debug information, assertions
# and __FILE__ are written relative to ".", the tree or the build folder, as
# Debian's own builds write them. The build folder comes last because it may
# lie inside the sources, and the last matching map wins. The link step gets
# them too, since link-time optimisation writes the debug information there.
set(primeprint_path_maps -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
                         -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
add_compile_options("$<${primeprint_shipped_configs}:${primeprint_path_maps}>")
add_link_options("$<${primeprint_shipped_configs}:${primeprint_path_maps}>")
# The date is the build's only other trace of the machine: it is taken from
# the configure, as SOURCE_DATE_EPOCH gives it when set (string(TIMESTAMP)
# honours it), never from __DATE__.
add_compile_options(-Wdate-time)
