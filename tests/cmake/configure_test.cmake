# Configures the project for a maker's site in a scratch folder, the way the README shows:
#   cmake -DSOURCE=... -DSCRATCH=... -DGENERATOR=... -P configure_test.cmake
# The bare domain and identifier follow the site; the tests are left out with a reason; the
# maker's name reaches the program as written; a site address with a trailing slash and a
# main site that is no https address are refused at configure time.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${SCRATCH})

function(configure folder)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${SCRATCH}/${folder} -G ${GENERATOR} ${ARGN}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
  set(rc "${rc}" PARENT_SCOPE)
  # CMake wraps its messages; words count, not lines.
  string(REGEX REPLACE "[ \n]+" " " said "${out}${err}")
  set(said "${said}" PARENT_SCOPE)
endfunction()

function(expect what text)
  string(FIND "${text}" "${what}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "expected \"${what}\" in:\n${text}")
  endif()
endfunction()

# A legal name with what a C++ string literal must escape, and text that is not ASCII; a main
# site whose query would read as a trigraph.
set(maker_name "Tamsel \"Gene\" Ltd. \\ C:\\ ??= 塔姆塞尔")
set(main_site "https://www.example.com/about??=us")
configure(maker -DVELKOR_SITE_URL=https://gene.example.com "-DVELKOR_MAKER_NAME=${maker_name}"
          "-DVELKOR_MAIN_SITE_URL=${main_site}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring for https://gene.example.com failed:\n${said}")
endif()
file(READ ${SCRATCH}/maker/generated/build_config.hpp header)
expect("bare_domain = \"example.com\"" "${header}")
expect("app_identifier = \"com.example.gene\"" "${header}")
expect("service_host = \"gene.example.com\"" "${header}")
expect("The tests are left out of this build" "${said}")

# The generated header compiles, without a warning, with the project's compiler and
# warnings, and the program reads the name and the main site exactly as the maker wrote them.
file(STRINGS ${SCRATCH}/maker/CMakeCache.txt compiler REGEX "^CMAKE_CXX_COMPILER:")
string(REGEX REPLACE "^[^=]*=" "" compiler "${compiler}")
file(WRITE ${SCRATCH}/read_name.cpp [=[
#include <cstdio>
#include "config/constants.hpp"
int main() {
  std::fwrite(velkor::maker_name.data(), 1, velkor::maker_name.size(), stdout);
  std::fputc('\n', stdout);
  std::fwrite(velkor::build::main_site_url.data(), 1, velkor::build::main_site_url.size(), stdout);
}
]=])
execute_process(COMMAND ${compiler} -std=c++20 -Wall -Wextra -Wpedantic -Wshadow -Werror -I${SOURCE}
                        -I${SCRATCH}/maker/generated ${SCRATCH}/read_name.cpp -o ${SCRATCH}/read_name
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out TIMEOUT 120)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the generated header does not compile with the name ${maker_name}:\n${out}")
endif()
execute_process(COMMAND ${SCRATCH}/read_name RESULT_VARIABLE rc OUTPUT_VARIABLE read TIMEOUT 30)
if(NOT rc EQUAL 0 OR NOT read STREQUAL "${maker_name}\n${main_site}")
  message(FATAL_ERROR "the program reads the maker's name and main site as\n  ${read}\nnot as written:\n  ${maker_name}\n  ${main_site}")
endif()

configure(main_site -DVELKOR_SITE_URL=https://gene.example.com "-DVELKOR_MAIN_SITE_URL=not a url")
if(rc EQUAL 0)
  message(FATAL_ERROR "a main site address that is no https address was accepted")
endif()
expect("VELKOR_MAIN_SITE_URL \"not a url\" is not an https address" "${said}")

configure(slash -DVELKOR_SITE_URL=https://gene.example.com/)
if(rc EQUAL 0)
  message(FATAL_ERROR "a site address with a trailing slash was accepted")
endif()
expect("not an HTTPS origin without a trailing slash" "${said}")

configure(bare -DVELKOR_SITE_URL=https://gene.example.com -DVELKOR_BARE_DOMAIN=tamsel.example)
if(rc EQUAL 0)
  message(FATAL_ERROR "a bare domain that the site's host is not under was accepted")
endif()
expect("is not a subdomain of it" "${said}")
file(REMOVE_RECURSE ${SCRATCH})
