# Run by CPack on each package it has made: the package's three members are
# written again in the same order with GNU ar's deterministic headers (owner
# and group 0, mode 644, time 0). CPack takes the members' modes from files it
# writes under the builder's umask, so without this the same sources give
# another package under umask 002 or 077.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name "${package}" NAME)
  set(work "${CPACK_TOPLEVEL_DIRECTORY}/ar-members/${name}")
  file(REMOVE_RECURSE "${work}")
  file(MAKE_DIRECTORY "${work}")
  execute_process(COMMAND ar t "${package}" OUTPUT_VARIABLE members RESULT_VARIABLE failed
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed)
    message(FATAL_ERROR "ar cannot read ${package}")
  endif()
  string(REPLACE "\n" ";" members "${members}")
  execute_process(COMMAND ar x "${package}" WORKING_DIRECTORY "${work}" RESULT_VARIABLE failed)
  if(NOT failed)
    execute_process(COMMAND ar rcD "${work}/${name}" ${members} WORKING_DIRECTORY "${work}" RESULT_VARIABLE failed)
  endif()
  if(failed)
    message(FATAL_ERROR "the members of ${package} could not be written again")
  endif()
  file(RENAME "${work}/${name}" "${package}")
  file(REMOVE_RECURSE "${work}")
endforeach()
