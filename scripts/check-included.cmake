# The files that the compiler read for one source of a module, from the dependency file it
# wrote, checked against the layers of src/layers.cmake: a header of a module that is not
# below the source's, or of a library that the module may not use, fails the compile. The
# include lines are checked before (scripts/include-graph.cmake); this sees what no line
# shows, such as a name that a macro makes or a directive that a comment splits.
#   cmake -DROOT=<repository> -DMODULE=<module> -DDEPFILE=<file> -P scripts/check-included.cmake
# scripts/compile-checked runs it after each compile of a module's source.
cmake_minimum_required(VERSION 3.25)
include("${ROOT}/src/layers.cmake")

# Make's syntax: "<object>: <source> <header>...", lines continued with "\", a space in a
# name written "\ "; the first rule is the object's.
file(READ "${DEPFILE}" text)
string(REPLACE "\\\n" " " text "${text}")
string(REPLACE "\\ " "\t" text "${text}")
string(REGEX MATCH "^[^\n]*" text "${text}")
string(REGEX REPLACE "^[^:]*: " "" text "${text}")
string(REGEX MATCHALL "[^ ]+" files "${text}")
list(TRANSFORM files REPLACE "\t" " ")
list(GET files 0 source)
file(RELATIVE_PATH shown "${ROOT}" "${source}")

set(problems)
foreach(file IN LISTS files)
  # A relative name starts in the compile's working folder, this script's too.
  file(REAL_PATH "${file}" real)
  file(RELATIVE_PATH relative "${ROOT}" "${real}")
  set(target "")
  if(NOT relative MATCHES "^[.][.]/")
    velkor_module_of("${relative}" target)
  endif()
  if(target AND NOT target STREQUAL MODULE AND NOT target IN_LIST velkor_uses_${MODULE})
    list(APPEND problems "${shown}: ${MODULE} read ${relative} of ${target}, which is not below it")
  endif()
  velkor_libraries_of("${file}" libraries)
  velkor_libraries_of("${real}" more)
  list(APPEND libraries ${more})
  list(REMOVE_DUPLICATES libraries)
  foreach(library IN LISTS libraries)
    if(NOT MODULE IN_LIST velkor_external_users_${library})
      list(JOIN velkor_external_users_${library} " and " users)
      list(APPEND problems "${shown}: ${MODULE} read ${file}, which only ${users} may include")
    endif()
  endforeach()
endforeach()

if(problems)
  list(REMOVE_DUPLICATES problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "Headers that cross a layer the wrong way:\n  ${text}")
endif()
