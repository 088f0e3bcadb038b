# The site settings' derivation and checks: `cmake -P site_settings_test.cmake`.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/site_settings.cmake)

set(failures 0)
# site | bare domain given | identifier given | expected host, bare domain, identifier, or "!" and
# a piece of the refusal
foreach(row IN ITEMS
    "https://gene.tamsel.example|||gene.tamsel.example,tamsel.example,example.tamsel.gene"
    "https://gene.example.com|||gene.example.com,example.com,com.example.gene"
    "https://Gene.Example.COM|||gene.example.com,example.com,com.example.gene"
    "https://gene.example.com:8443|||gene.example.com,example.com,com.example.gene"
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
  if(expected MATCHES "^!(.*)$")
    string(FIND "${velkor_site_error}" "${CMAKE_MATCH_1}" at)
    if(at EQUAL -1)
      message(SEND_ERROR "${site} | ${bare} | ${identifier}: expected a refusal with \"${CMAKE_MATCH_1}\", got \"${velkor_site_error}\"")
      math(EXPR failures "${failures} + 1")
    endif()
  else()
    set(got "${velkor_service_host},${velkor_bare_domain},${velkor_app_identifier}")
    if(velkor_site_error OR NOT got STREQUAL expected)
      message(SEND_ERROR "${site} | ${bare} | ${identifier}: expected ${expected}, got ${got} (${velkor_site_error})")
      math(EXPR failures "${failures} + 1")
    endif()
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures} site setting cases failed")
endif()
message(STATUS "site settings: all cases pass")
