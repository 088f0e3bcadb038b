# The build settings that follow from the service's site address, and their checks.
#
# velkor_site_settings(SITE_URL BARE_DOMAIN APP_IDENTIFIER) sets in the caller:
#   velkor_service_host    the site's host, lower-case
#   velkor_bare_domain     BARE_DOMAIN, or when empty the host without its first label
#   velkor_app_identifier  APP_IDENTIFIER, or when empty the host's labels in reverse order
#   velkor_site_error      why the settings are refused; empty when they are sound
#
# velkor_main_site_check(URL) sets velkor_main_site_error: why URL is refused as the maker's
# main site, an https address that the menu opens in the system browser; empty when sound.
#
# velkor_maker_name_check(NAME) sets velkor_maker_name_error: why NAME is refused as the
# maker's legal name, which is one line of text; empty when sound.
#
# velkor_cxx_string(TEXT VARIABLE) sets VARIABLE to TEXT escaped for the inside of a C++
# string literal, so that the compiled string holds TEXT exactly.
set(velkor_domain_regex "^[a-z0-9]([a-z0-9-]*[a-z0-9])?([.][a-z0-9]([a-z0-9-]*[a-z0-9])?)+$")
# RFC 3986 characters after the host: path, query and fragment, with %-escapes whole.
set(velkor_address_rest_regex "([/?#]([A-Za-z0-9._~!$&'()*+,;=:@/?#-]|%[0-9A-Fa-f][0-9A-Fa-f])*)?")

# Reads the setting NAME's value TEXT as "https://", a domain name of two or more labels,
# an optional port and what REST_REGEX matches. Sets in the caller address_host (lower-case),
# address_port (empty when none) and address_error (empty when it reads, else saying that
# TEXT is not WHAT).
function(velkor_read_https_address name text rest_regex what)
  set(host "")
  set(port "")
  set(error "")
  if(NOT text MATCHES "^https://([A-Za-z0-9.-]+)(:([0-9]+))?${rest_regex}$")
    set(error "${name} \"${text}\" is not ${what}")
  else()
    string(TOLOWER "${CMAKE_MATCH_1}" host)
    set(port "${CMAKE_MATCH_3}")
    if(NOT host MATCHES "${velkor_domain_regex}")
      set(error "${name} \"${text}\": \"${host}\" is not a domain name of two or more labels")
    endif()
  endif()
  set(address_host "${host}" PARENT_SCOPE)
  set(address_port "${port}" PARENT_SCOPE)
  set(address_error "${error}" PARENT_SCOPE)
endfunction()

function(velkor_site_settings site bare identifier)
  velkor_read_https_address(VELKOR_SITE_URL "${site}" ""
                            "an HTTPS origin without a trailing slash, such as https://gene.example.com")
  set(host "${address_host}")
  set(port "${address_port}")
  set(error "${address_error}")
  if(NOT error AND port MATCHES "^0*443$")
    # One origin, one spelling: WebKit and the URL parser drop the default port, so the
    # text the program shows and opens would differ from the address the window reports.
    set(error "VELKOR_SITE_URL \"${site}\" names the default port: write it without one, as https://${host}")
  elseif(NOT error AND NOT port STREQUAL "")
    set(error "VELKOR_SITE_URL \"${site}\" names port ${port}: the program gives its page API (the NCBI relay and the updater) only to https pages on the default port, so the site's pages on port ${port} would lose both; serve the site on port 443 and write its address without a port")
  endif()

  if(NOT error)
    string(TOLOWER "${bare}" bare)
    if(bare STREQUAL "")
      string(REGEX REPLACE "^[^.]+[.](.*)$" "\\1" bare "${host}")
    endif()
    string(LENGTH "${host}" host_length)
    string(LENGTH ".${bare}" suffix_length)
    math(EXPR at "${host_length} - ${suffix_length}")
    set(suffix "")
    if(at GREATER 0)
      string(SUBSTRING "${host}" ${at} -1 suffix)
    endif()
    if(NOT bare MATCHES "${velkor_domain_regex}")
      set(error "VELKOR_BARE_DOMAIN \"${bare}\" is not a registered domain of two or more labels; set it, or give VELKOR_SITE_URL a host with a subdomain")
    elseif(NOT suffix STREQUAL ".${bare}")
      set(error "VELKOR_BARE_DOMAIN \"${bare}\": the site's host \"${host}\" is not a subdomain of it")
    endif()
  endif()

  if(NOT error)
    if(identifier STREQUAL "")
      string(REPLACE "." ";" labels "${host}")
      list(REVERSE labels)
      list(JOIN labels "." identifier)
    elseif(NOT identifier MATCHES "^[A-Za-z0-9_-]+([.][A-Za-z0-9_-]+)+$")
      # It names a folder and a lock file: no separators, no "..".
      set(error "VELKOR_APP_IDENTIFIER \"${identifier}\" is not a reverse-domain name such as com.example.gene")
    endif()
  endif()

  set(velkor_service_host "${host}" PARENT_SCOPE)
  set(velkor_bare_domain "${bare}" PARENT_SCOPE)
  set(velkor_app_identifier "${identifier}" PARENT_SCOPE)
  set(velkor_site_error "${error}" PARENT_SCOPE)
endfunction()

function(velkor_main_site_check url)
  velkor_read_https_address(VELKOR_MAIN_SITE_URL "${url}" "${velkor_address_rest_regex}"
                            "an https address, such as https://www.example.com")
  set(error "${address_error}")
  set(port "${address_port}")
  if(NOT error AND NOT port STREQUAL "" AND (port MATCHES "^0" OR port GREATER 65535))
    set(error "VELKOR_MAIN_SITE_URL \"${url}\": ${port} is not a port")
  endif()
  set(velkor_main_site_error "${error}" PARENT_SCOPE)
endfunction()

function(velkor_maker_name_check name)
  set(error "")
  string(ASCII 1 first)
  string(ASCII 31 last)
  string(ASCII 127 delete)
  if(name MATCHES "[${first}-${last}${delete}]")
    set(error "VELKOR_MAKER_NAME \"${name}\" holds a control character (a line break?): a legal name is one line of text")
  endif()
  set(velkor_maker_name_error "${error}" PARENT_SCOPE)
endfunction()

function(velkor_cxx_string text variable)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  # "??=" and the like are trigraphs to older compilers and a warning to ours.
  string(REPLACE "?" "\\?" text "${text}")
  set(${variable} "${text}" PARENT_SCOPE)
endfunction()
