# Read by cpack before it starts: a package is signed by whoever builds it, so
# without a Maintainer of the form "Name <address>" no package is made.
if(CPACK_PRIMEPRINT_MAINTAINER STREQUAL "")
  message(FATAL_ERROR
    "The Debian package needs a Maintainer, whoever builds it: configure with "
    "-DPRIMEPRINT_PACKAGE_MAINTAINER='Name <address>', or set DEBFULLNAME and "
    "DEBEMAIL before configuring.")
endif()
if(NOT CPACK_PRIMEPRINT_MAINTAINER MATCHES "^[^<>@]+ <[^<>@ ]+@[^<>@ ]+>$")
  message(FATAL_ERROR
    "The Maintainer '${CPACK_PRIMEPRINT_MAINTAINER}' is not of the form 'Name <address>'.")
endif()
