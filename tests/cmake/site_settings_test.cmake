# The build settings' derivation and checks: `cmake -P site_settings_test.cmake`.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/site_settings.cmake)

set(failures 0)

# One row's outcome: EXPECTED is what the row gives (GOT), or "!" and a piece of the
# refusal (ERROR).
function(check_row label error got expected)
  if(expected MATCHES "^!(.*)$")
    string(FIND "${error}" "${CMAKE_MATCH_1}" at)
    if(at EQUAL -1)
      message(SEND_ERROR "${label}: expected a refusal with \"${CMAKE_MATCH_1}\", got \"${error}\"")
      math(EXPR failures "${failures} + 1")
    endif()
  elseif(error OR NOT got STREQUAL expected)
    message(SEND_ERROR "${label}: expected \"${expected}\", got \"${got}\" (${error})")
    math(EXPR failures "${failures} + 1")
  endif()
  set(failures ${failures} PARENT_SCOPE)
endfunction()

# Splits a row at its last "|" into `given` and `expected`.
function(split_row row)
  string(FIND "${row}" "|" bar REVERSE)
  string(SUBSTRING "${row}" 0 ${bar} given)
  math(EXPR after "${bar} + 1")
  string(SUBSTRING "${row}" ${after} -1 expected)
  set(given "${given}" PARENT_SCOPE)
  set(expected "${expected}" PARENT_SCOPE)
endfunction()

# site | bare domain given | identifier given | expected host, bare domain, identifier, or "!" and
# a piece of the refusal
foreach(row IN ITEMS
    "https://gene.tamsel.example|||gene.tamsel.example,tamsel.example,example.tamsel.gene"
    "https://gene.example.com|||gene.example.com,example.com,com.example.gene"
    "https://Gene.Example.COM|||gene.example.com,example.com,com.example.gene"
    "https://gene.example.com:8443|||!names port 8443: the program gives its page API"
    "https://gene.example.com:443|||!names the default port: write it without one, as https://gene.example.com"
    "https://gene.example.com:0443|||!names the default port"
    "https://a.b.example.co.uk|||a.b.example.co.uk,b.example.co.uk,uk.co.example.b.a"
    "https://a.b.example.co.uk|example.co.uk||a.b.example.co.uk,example.co.uk,uk.co.example.b.a"
    "https://gene.example.com|Example.com|org.example.gene|gene.example.com,example.com,org.example.gene"
    "https://gene.example.com/|||!not an HTTPS origin without a trailing slash"
    "https://gene.example.com/app|||!not an HTTPS origin"
    "http://gene.example.com|||!not an HTTPS origin"
    "gene.example.com|||!not an HTTPS origin"
    "https://user@gene.example.com|||!not an HTTPS origin"
    "https://gene.example.com?x|||!not an HTTPS origin"
    "https://|||!not an HTTPS origin"
    "https://localhost|||!two or more labels"
    "https://gene..example|||!two or more labels"
    "https://-gene.example.com|||!two or more labels"
    "https://example.com|||!VELKOR_BARE_DOMAIN \"com\" is not a registered domain"
    "https://gene.example.com|gene.example.com||!is not a subdomain of it"
    "https://gene.example.com|other.com||!is not a subdomain of it"
    "https://gene.example.com|ample.com||!is not a subdomain of it"
    "https://gene.example.com|www.example.com||!is not a subdomain of it"
    "https://gene.example.com||../evil|!not a reverse-domain name"
    "https://gene.example.com||com/example|!not a reverse-domain name"
    "https://gene.example.com||single|!not a reverse-domain name")
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 site)
  list(GET fields 1 bare)
  list(GET fields 2 identifier)
  list(GET fields 3 expected)
  velkor_site_settings("${site}" "${bare}" "${identifier}")
  check_row("${site} | ${bare} | ${identifier}" "${velkor_site_error}"
            "${velkor_service_host},${velkor_bare_domain},${velkor_app_identifier}" "${expected}")
endforeach()

# The maker's main site: an https address, which the menu opens in the system browser.
# address | "" when accepted, or "!" and a piece of the refusal
foreach(row IN ITEMS
    "https://www.tamsel.example|"
    "https://www.example.com/|"
    "https://www.example.com:8080/co-op/index.html?lang=zh&from=app#top|"
    "https://WWW.Example.com/a%20b/~c/(d)+e,f=g:h@i!j$k'l*|"
    "not a url|!not an https address"
    "|!not an https address"
    "http://www.example.com|!not an https address"
    "https://|!not an https address"
    "https://www.example.com/a b|!not an https address"
    "https://www.example.com/a\"b|!not an https address"
    "https://www.example.com/a\\b|!not an https address"
    "https://www.example.com/%zz|!not an https address"
    "https://user:secret@www.example.com/|!not an https address"
    "https://[::1]/|!not an https address"
    "https://localhost/|!\"localhost\" is not a domain name of two or more labels"
    "https://www..example.com/|!is not a domain name"
    "https://www.example.com:0/|!0 is not a port"
    "https://www.example.com:65536/|!65536 is not a port")
  split_row("${row}")
  velkor_main_site_check("${given}")
  check_row("main site ${given}" "${velkor_main_site_error}" "" "${expected}")
endforeach()

# The maker's name: any one line of text, written into the generated header as a C++
# string literal that holds it exactly (the build's own test compiles one and reads it back).
# name | the literal's inside, or "!" and a piece of the refusal
string(ASCII 10 line_break)
string(ASCII 9 tab)
string(ASCII 127 delete)
foreach(row IN ITEMS
    "Tamsel Example Ltd.|Tamsel Example Ltd."
    "Tamsel \"Gene\" Ltd.|Tamsel \\\"Gene\\\" Ltd."
    "C:\\Tamsel\\|C:\\\\Tamsel\\\\"
    "\\\"|\\\\\\\""
    "Who??=Tamsel?|Who\\?\\?=Tamsel\\?"
    "塔姆塞尔基因有限公司|塔姆塞尔基因有限公司"
    "Tamsel${line_break}Ltd.|!holds a control character"
    "Tamsel${tab}Ltd.|!holds a control character"
    "Tamsel${delete}|!holds a control character")
  split_row("${row}")
  velkor_maker_name_check("${given}")
  velkor_cxx_string("${given}" literal)
  check_row("maker name ${given}" "${velkor_maker_name_error}" "${literal}" "${expected}")
endforeach()

if(failures)
  message(FATAL_ERROR "${failures} build setting cases failed")
endif()
message(STATUS "build settings: all cases pass")
