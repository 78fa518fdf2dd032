# Each of PROGRAMS (a ;-list of paths) must print "<its name> VERSION" for --version and end well.
# RUNNER, when given, runs them (wine for the Windows build).
foreach(program IN LISTS PROGRAMS)
  get_filename_component(name "${program}" NAME_WE)
  execute_process(COMMAND ${RUNNER} "${program}" --version
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 30)
  string(STRIP "${out}" out)
  # The first line names program and version; licence lines may follow.
  string(REGEX REPLACE "\r?\n.*" "" out "${out}")
  if(NOT rc EQUAL 0 OR NOT out STREQUAL "${name} ${VERSION}")
    message(FATAL_ERROR "${name} --version: exit ${rc}, printed '${out}' (stderr '${err}'), "
                        "expected '${name} ${VERSION}'")
  endif()
  message(STATUS "${name} --version: ${out}")
endforeach()
