# Run by CPack on the tree to be packaged, after the install and before the
# package is made: what Debian's policy and lintian ask beyond the installed
# files. Every file it writes is the same for the same sources (gzip -9n: no
# name, no time stamp), so that the package's contents are reproducible.
set(usr "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${usr}/${CPACK_PRIMEPRINT_DOCDIR}")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed)
  if(failed)
    string(JOIN " " command ${ARGN})
    message(FATAL_ERROR "${command} failed: ${failed}")
  endif()
endfunction()

# As dh_strip strips a program: no symbols, and neither the compiler's
# .comment nor the .note section, which nothing at run time reads.
file(GLOB programs "${usr}/${CPACK_PRIMEPRINT_BINDIR}/*")
foreach(program IN LISTS programs)
  run("${CPACK_PRIMEPRINT_STRIP}" --remove-section=.comment --remove-section=.note "${program}")
endforeach()

file(GLOB pages "${usr}/${CPACK_PRIMEPRINT_MANDIR}/man*/*")
foreach(page IN LISTS pages)
  run(gzip -9nf "${page}")
endforeach()
# Policy 12.3: documents of more than 4 kB are compressed.
run(gzip -9nf "${doc}/README.md")

# The copyright file in the machine-readable form (DEP-5), whose licence
# paragraph holds the licence's text; LICENSE itself would be a second copy.
file(READ "${CPACK_PRIMEPRINT_LICENSE_FILE}" license)
if(NOT license MATCHES "Copyright \\(c\\) ([^\n]+)\n\n(Permission.*[^\n])\n*$")
  message(FATAL_ERROR "${CPACK_PRIMEPRINT_LICENSE_FILE} is not the MIT licence with one copyright line")
endif()
set(holders "${CMAKE_MATCH_1}")
string(REPLACE "\n" "\n " terms " ${CMAKE_MATCH_2}")
string(REPLACE "\n \n" "\n .\n" terms "${terms}")
file(REMOVE "${doc}/LICENSE")
file(WRITE "${doc}/copyright"
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: ${CPACK_PACKAGE_NAME}\n"
  "Upstream-Contact: ${CPACK_PRIMEPRINT_MAINTAINER}\n"
  "\n"
  "Files: *\n"
  "Copyright: ${holders}\n"
  "License: Expat\n"
  "\n"
  "License: Expat\n"
  "${terms}\n")

# The changelog of a native package, made from the one the project keeps; its
# newest entry must be the version being packaged.
set(changelog "${doc}/changelog")
execute_process(
  COMMAND awk -v package=${CPACK_PACKAGE_NAME} -v "maintainer=${CPACK_PRIMEPRINT_MAINTAINER}"
          -f "${CPACK_PRIMEPRINT_CHANGELOG_SCRIPT}" "${CPACK_PRIMEPRINT_CHANGELOG_FILE}"
  OUTPUT_FILE "${changelog}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "CHANGELOG.md could not be turned into the package's changelog")
endif()
file(STRINGS "${changelog}" newest LIMIT_COUNT 1)
if(NOT newest MATCHES "^${CPACK_PACKAGE_NAME} \\(([^)]+)\\)" OR NOT CMAKE_MATCH_1 STREQUAL CPACK_PACKAGE_VERSION)
  message(FATAL_ERROR
    "CHANGELOG.md's newest entry is '${newest}', not version ${CPACK_PACKAGE_VERSION} of project(): "
    "add a heading '## ${CPACK_PACKAGE_VERSION} (YYYY-MM-DD)' with its changes.")
endif()
run(gzip -9nf "${changelog}")

# Every mode is set here, never left to the builder's umask (which made the
# folders drwx------ under umask 077): folders and programs rwxr-xr-x, every
# other file rw-r--r--.
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
set(executable OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
foreach(entry IN LISTS entries)
  list(FIND programs "${entry}" program)
  if(IS_DIRECTORY "${entry}" OR program GREATER -1)
    file(CHMOD "${entry}" PERMISSIONS ${executable})
  else()
    file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endforeach()
