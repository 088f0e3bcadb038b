# `./scripts/start`'s options, with stand-ins for what it runs (installing, cmake, the demo):
#   cmake -DSOURCE=... -DSCRATCH=... -P start_test.cmake
# --help prints the command's own usage at once, an unknown option is refused with it, and
# neither installs nor builds anything; the demo's options reach the demo after the build.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${SCRATCH})
file(COPY ${SOURCE}/scripts/start DESTINATION ${SCRATCH}/scripts)
# Each stand-in notes its name and arguments.
foreach(stand_in scripts/install-deps scripts/run-demo bin/cmake)
  get_filename_component(name ${stand_in} NAME)
  file(WRITE ${SCRATCH}/${stand_in} "#!/bin/sh\necho \"${name} $*\" >> '${SCRATCH}/ran'\n")
  file(CHMOD ${SCRATCH}/${stand_in} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endforeach()

# Row: arguments (","-separated) | exit code | a piece of what it prints | what it runs, a
# "," after each command.
set(build "install-deps ,cmake --preset default,cmake --build --preset default --target velkor,")
set(rows
  "--help|0|--plain   build/velkor against the built-in addresses|"
  "-h|0|--xvfb    the demo under Xvfb even when a display works|"
  "--bogus|2|usage: ./scripts/start|"
  "--xvfb,extra|2|usage: ./scripts/start|"
  "|0||${build}run-demo ,"
  "--xvfb|0||${build}run-demo --xvfb,"
  "--plain,--version|0||${build}run-demo --plain --version,")
set(failures 0)
foreach(row IN LISTS rows)
  string(REGEX MATCH "^([^|]*)[|]([^|]*)[|]([^|]*)[|]([^|]*)$" matched "${row}")
  string(REPLACE "," ";" arguments "${CMAKE_MATCH_1}")
  set(code "${CMAKE_MATCH_2}")
  set(printed "${CMAKE_MATCH_3}")
  string(REPLACE "," "\n" runs "${CMAKE_MATCH_4}")
  file(REMOVE ${SCRATCH}/ran)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env PATH=${SCRATCH}/bin:/usr/bin:/bin
                          ${SCRATCH}/scripts/start ${arguments}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out TIMEOUT 30)
  set(ran "")
  if(EXISTS ${SCRATCH}/ran)
    file(READ ${SCRATCH}/ran ran)
  endif()
  string(FIND "${out}" "${printed}" at)
  if(NOT rc STREQUAL code OR at EQUAL -1 OR NOT ran STREQUAL runs)
    message(SEND_ERROR "start ${arguments}: expected exit code ${code}, \"${printed}\" and runs\n${runs}\n"
                       "got exit code ${rc}, output\n${out}\nand runs\n${ran}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures EQUAL 0)
  file(REMOVE_RECURSE ${SCRATCH})
endif()
