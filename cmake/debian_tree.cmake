# Run by CPack on the tree to be packaged, after the install and before the
# package is made: Debian wants man pages compressed with gzip -9n (no name, no
# time stamp, so the same page gives the same bytes) and a copyright file.
set(usr "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")

file(GLOB pages "${usr}/${CPACK_PRIMEPRINT_MANDIR}/man*/*")
foreach(page IN LISTS pages)
  execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip -9n ${page} failed")
  endif()
endforeach()

file(READ "${CPACK_PRIMEPRINT_LICENSE_FILE}" license)
set(copyright "${usr}/${CPACK_PRIMEPRINT_DOCDIR}/copyright")
file(WRITE "${copyright}"
  "primeprint ${CPACK_PACKAGE_VERSION}\n"
  "\n"
  "Copyright (c) 2026 the primeprint authors\n"
  "\n"
  "primeprint is free software under the MIT (Expat) licence, whose text follows;\n"
  "it is also the file LICENSE beside this one and in the source tree.\n"
  "\n"
  "${license}")
file(CHMOD "${copyright}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
