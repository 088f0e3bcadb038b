# Configures the project for a maker's site in a scratch folder, the way the README shows:
#   cmake -DSOURCE=... -DSCRATCH=... -DGENERATOR=... -P configure_test.cmake
# The bare domain and identifier follow the site; the tests are left out with a reason; a site
# address with a trailing slash is refused at configure time.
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

configure(maker -DVELKOR_SITE_URL=https://gene.example.com)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring for https://gene.example.com failed:\n${said}")
endif()
file(READ ${SCRATCH}/maker/generated/build_config.hpp header)
expect("bare_domain = \"example.com\"" "${header}")
expect("app_identifier = \"com.example.gene\"" "${header}")
expect("service_host = \"gene.example.com\"" "${header}")
expect("The tests are left out of this build" "${said}")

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
