# A start of the real launcher that fails as an ordinary failure: exit code 1, exactly one
# line on standard error and nothing on standard output. An abort fails the test, whatever
# it printed. The launcher runs from a folder of its own, without a display.
#   -DVELKOR=<the launcher>
#   -DLIBRARY=<the program's library, copied beside it; empty: the launcher alone>
#   -DLINE=<a regular expression for the whole line, without its line break>
#   -DTHREADS_REFUSED=ON: under a real limit on the user's processes, low enough that the
#     program's first thread of its own is refused
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND mktemp -d OUTPUT_VARIABLE folder OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
file(COPY ${VELKOR} DESTINATION ${folder})
if(LIBRARY)
  file(COPY ${LIBRARY} DESTINATION ${folder})
endif()
get_filename_component(launcher ${VELKOR} NAME)
set(start env -i PATH=/usr/bin:/bin HOME=${folder} XDG_RUNTIME_DIR=${folder} ${folder}/${launcher})

# Runs `start` behind the command given, if any; sets rc, out and err in the caller.
function(run_start)
  execute_process(COMMAND ${ARGN} ${start} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE error
                  TIMEOUT 60)
  set(rc "${result}" PARENT_SCOPE)
  set(out "${output}" PARENT_SCOPE)
  set(err "${error}" PARENT_SCOPE)
endfunction()

if(NOT THREADS_REFUSED)
  run_start()
else()
  # The limit counts every process and thread of the user, so the launcher runs as a user
  # that runs nothing else: as root (whom the limit does not hold) a user id far above
  # those of real accounts, otherwise the user itself in a user namespace of its own.
  execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(uid STREQUAL "0")
    string(RANDOM LENGTH 6 ALPHABET 0123456789 spare)
    math(EXPR spare "2000000000 + ${spare}")
    execute_process(COMMAND chown -R ${spare}:${spare} ${folder} COMMAND_ERROR_IS_FATAL ANY)
    set(alone setpriv --reuid=${spare} --regid=${spare} --clear-groups --)
  else()
    set(alone unshare --user --map-root-user --)
  endif()
  # The libraries that load before the program's code start threads of their own (WebKit
  # one, in its library's constructor) and end the process their own way when refused:
  # the limit rises until a line of the program's own ends the start. A limit that lets
  # its first thread through ends at the missing display instead, and fails the test.
  foreach(limit RANGE 1 16)
    if(uid STREQUAL "0")
      run_start(prlimit --nproc=${limit}:${limit} -- ${alone})
    else()
      run_start(${alone} prlimit --nproc=${limit}:${limit} --)
    endif()
    if(err MATCHES "(^|\n)velkor: ")
      message(STATUS "a limit of ${limit} processes")
      break()
    endif()
  endforeach()
endif()
file(REMOVE_RECURSE ${folder})

string(REGEX MATCHALL "\n" line_breaks "${err}")
list(LENGTH line_breaks lines)
if(NOT rc STREQUAL "1" OR NOT err MATCHES "^${LINE}\n$" OR NOT lines EQUAL 1 OR NOT out STREQUAL "")
  message(FATAL_ERROR "expected exit code 1 and the one line\n  ${LINE}\n"
                      "got: ${rc}\nstandard error:\n${err}\nstandard output:\n${out}")
endif()
