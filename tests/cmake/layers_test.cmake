# The layers as the build enforces them, on a copy of the sources with one fault planted at a
# time: each row adds lines to a source file and builds one target of the copy, which must
# fail and say why; the file is then put back.
#   cmake -DSOURCE=... -DSCRATCH=... -DGENERATOR=... -DCOMPILER=... -P layers_test.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${SCRATCH})
foreach(item CMakeLists.txt cmake config icons scripts src ui)
  file(COPY ${SOURCE}/${item} DESTINATION ${SCRATCH}/source)
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SCRATCH}/source -B ${SCRATCH}/build -G ${GENERATOR}
                        -DCMAKE_CXX_COMPILER=${COMPILER} -DVELKOR_BUILD_TESTS=OFF
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out TIMEOUT 300)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the copy failed:\n${out}")
endif()

set(failures 0)
# planted(<file> <target> <regular expression of the refusal> <lines>): the lines are one
# argument, read whole so that their semicolons stay.
function(planted file target refusal)
  set(lines "${ARGV3}")
  set(path ${SCRATCH}/source/${file})
  file(READ ${path} original)
  file(APPEND ${path} "${lines}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${SCRATCH}/build --target ${target}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out TIMEOUT 900)
  file(WRITE ${path} "${original}")
  if(rc EQUAL 0 OR NOT out MATCHES "${refusal}")
    message(SEND_ERROR "${file} with\n${lines}\nbuilt ${target} (exit code ${rc}) without \"${refusal}\":\n${out}")
    math(EXPR failures "${failures} + 1")
    set(failures ${failures} PARENT_SCOPE)
  endif()
endfunction()

# Row: file | target | the refusal, a regular expression | the include planted.
# An include that the compiler finds beside the file, climbing out of its folder; a library's
# header by a longer name, by a path from the root, or climbing from an include root; beside
# a file of the platform's interface, the HTTP client's folder, and beside the library's
# entry, every module's; a header named by a macro: each fails the build before anything
# compiles. What a line does not show, a directive with a comment between "#" and "include",
# fails once the compiler has read the header (the last rows).
set(include_rows
  "src/shell/windows.cpp|velkor_shell|shell includes \"[.][.]/updater/checks[.]hpp\": a header is named from an include root|#include \"../updater/checks.hpp\""
  "config/permissions.cpp|velkor_config|config includes <x86_64-linux-gnu/curl/curl[.]h>, which only http and url may include|#include <x86_64-linux-gnu/curl/curl.h>"
  "config/permissions.cpp|velkor_config|config includes \"/usr/include/x86_64-linux-gnu/curl/curl[.]h\": a header is named from an include root|#include \"/usr/include/x86_64-linux-gnu/curl/curl.h\""
  "src/updater/checks.cpp|velkor_updater|updater includes <[.][.]/[.][.]/x86_64-linux-gnu/curl/curl[.]h>: a header is named from an include root|#include <../../x86_64-linux-gnu/curl/curl.h>"
  "src/platform/page_origin.cpp|velkor_platform|platform includes \"http/transfer[.]hpp\" of http, which is not below it|#include \"http/transfer.hpp\""
  "src/app_entry.cpp|velkor_app|entry includes \"updater/checks[.]hpp\" of updater, which is not below it|#include \"updater/checks.hpp\""
  "src/shell/windows.cpp|velkor_shell|shell includes H: a header is named by a literal|#define H \"../updater/update_files.hpp\"\n#include H"
  "src/shell/windows.cpp|velkor_shell|src/shell/windows[.]cpp: shell read src/updater/update_files[.]hpp of updater, which is not below it|#/**/include \"../updater/update_files.hpp\""
  "config/permissions.cpp|velkor_config|config/permissions[.]cpp: config read /usr/include/x86_64-linux-gnu/curl/curl[.]h, which only http and url may include|#/**/include \"/usr/include/x86_64-linux-gnu/curl/curl.h\"")
foreach(row IN LISTS include_rows)
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 file)
  list(GET row 1 target)
  list(GET row 2 refusal)
  list(GET row 3 line)
  planted(${file} ${target} "${refusal}" "${line}")
endforeach()

# A call into curl from a module that may not use it, declared without its header, does
# not link.
planted(config/permissions.cpp velkor_config_links
        "undefined (reference to|symbol:) .?curl_easy_init"
        "extern \"C\" void* curl_easy_init();
void* planted_call() { return curl_easy_init(); }")
# A call into the HTTP client from the modules below it does not link.
set(http_call "namespace velkor::http { std::string status_text(int code); }
std::string planted_call() { return velkor::http::status_text(404); }")
foreach(row "src/platform/page_origin.cpp|velkor_platform_links" "src/platform/url/url_parts.cpp|velkor_url_links")
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 file)
  list(GET row 1 target)
  planted(${file} ${target} "undefined (reference to|symbol:) .?velkor::http::status_text" "${http_call}")
endforeach()

if(failures EQUAL 0)
  file(REMOVE_RECURSE ${SCRATCH})
endif()
