# The build settings that follow from the service's site address, and their checks.
#
# velkor_site_settings(SITE_URL BARE_DOMAIN APP_IDENTIFIER) sets in the caller:
#   velkor_service_host    the site's host, lower-case
#   velkor_bare_domain     BARE_DOMAIN, or when empty the host without its first label
#   velkor_app_identifier  APP_IDENTIFIER, or when empty the host's labels in reverse order
#   velkor_site_error      why the settings are refused; empty when they are sound
set(velkor_domain_regex "^[a-z0-9]([a-z0-9-]*[a-z0-9])?([.][a-z0-9]([a-z0-9-]*[a-z0-9])?)+$")

function(velkor_site_settings site bare identifier)
  set(host "")
  set(error "")
  if(NOT site MATCHES "^https://([A-Za-z0-9.-]+)(:[0-9]+)?$")
    set(error "VELKOR_SITE_URL \"${site}\" is not an HTTPS origin without a trailing slash, such as https://gene.example.com")
  else()
    string(TOLOWER "${CMAKE_MATCH_1}" host)
    if(NOT host MATCHES "${velkor_domain_regex}")
      set(error "VELKOR_SITE_URL \"${site}\": \"${host}\" is not a domain name of two or more labels")
    endif()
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
