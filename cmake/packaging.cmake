# Installation (cmake --install BUILD [--prefix P], DESTDIR honoured) and the
# Debian package (cpack -G DEB in the build folder). Included from CMakeLists.txt.
include(GNUInstallDirs)

install(TARGETS primeprint RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/primeprint.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# A distribution that keeps every licence in a copyright file of its own (Debian's
# debian/copyright) turns this off: a second copy beside the README is one too many.
option(PRIMEPRINT_INSTALL_LICENSE "Install LICENSE beside the README" ON)
if(PRIMEPRINT_INSTALL_LICENSE)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# The package is signed by whoever builds it: a Maintainer is given, or taken
# from DEBFULLNAME and DEBEMAIL as Debian's own tools (dch) take it, or the
# package build refuses to start. No made-up address stands in for one.
set(PRIMEPRINT_PACKAGE_MAINTAINER ""
    CACHE STRING "The Maintainer field of the Debian package: Name <address> (default: DEBFULLNAME <DEBEMAIL>)")
# Caches made before kept a made-up address as the default: it is no Maintainer.
if(PRIMEPRINT_PACKAGE_MAINTAINER STREQUAL "the primeprint authors <primeprint@invalid>")
  set_property(CACHE PRIMEPRINT_PACKAGE_MAINTAINER PROPERTY VALUE "")
endif()
set(primeprint_maintainer "${PRIMEPRINT_PACKAGE_MAINTAINER}")
if(primeprint_maintainer STREQUAL "" AND NOT "$ENV{DEBFULLNAME}" STREQUAL "" AND NOT "$ENV{DEBEMAIL}" STREQUAL "")
  set(primeprint_maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the primeprint authors")
set(CPACK_PACKAGE_CONTACT "${primeprint_maintainer}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "list the primes of a range on a text screen and a printer")
# The extended description as Debian shows it, in lines of less than 80 columns.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "primeprint re-creates in a terminal a small text-mode program of the DOS era:"
    "a title screen held by a blinking prompt, two numbers typed through a little"
    "line editor, and the primes between them listed on a coloured 80-column"
    "screen and on the printer LPT1, which may be a file, a printer's device or a"
    "print command such as lp. The printout is a record of the whole dialogue.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Stripped by cmake/debian_tree.cmake, as Debian strips programs.
set(CPACK_STRIP_FILES OFF)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${primeprint_maintainer}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The print command form names the spooler's clients; nothing else needs them.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cups-client | cups-bsd | lpr")

# What Debian asks of the tree beyond the installed files: the program
# stripped, the man page and the README compressed, the licence in the
# copyright file alone, and the changelog made from CHANGELOG.md.
# (CPack hands its scripts only the variables named CPACK_.)
set(CPACK_PRIMEPRINT_MAINTAINER "${primeprint_maintainer}")
set(CPACK_PRIMEPRINT_LICENSE_FILE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PRIMEPRINT_CHANGELOG_FILE ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
set(CPACK_PRIMEPRINT_CHANGELOG_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/debian_changelog.awk)
set(CPACK_PRIMEPRINT_STRIP "${CMAKE_STRIP}")
set(CPACK_PRIMEPRINT_BINDIR ${CMAKE_INSTALL_BINDIR})
set(CPACK_PRIMEPRINT_MANDIR ${CMAKE_INSTALL_MANDIR})
set(CPACK_PRIMEPRINT_DOCDIR ${CMAKE_INSTALL_DOCDIR})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/package_maintainer.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian_tree.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian_ar_members.cmake)

include(CPack)
