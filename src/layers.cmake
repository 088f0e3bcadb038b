# The program's modules, lowest first: the folders that make each one (each folder on
# its own, without its subfolders; relative to the repository's root) and the modules
# below it that it may include. Every arrow points down: wiring → updater → shell →
# platform, with the relay beside the updater.
#
# The build reads this table (src/CMakeLists.txt: a module's sources see the headers of
# the modules it may use and nothing else), and so does the include graph
# (`cmake -P scripts/include-graph.cmake`, the test build.layers).
set(velkor_modules util state config url platform posix http gtk shell relay updater wiring entry)

set(velkor_folders_util src/util)
set(velkor_uses_util)

set(velkor_folders_state src/state)
set(velkor_uses_state)

set(velkor_folders_config config)
set(velkor_uses_config util)

# The URL parser, over libcurl's URL API and ICU's host rules: the address a filter or a
# rule judges is the one the HTTP client sends.
set(velkor_folders_url src/platform/url)
set(velkor_uses_url util)

# The interface the program talks to: Shell, the state registry, the page-API origins.
set(velkor_folders_platform src/platform)
set(velkor_uses_platform util config url)

set(velkor_folders_posix src/platform/posix)
set(velkor_uses_posix util)

set(velkor_folders_http src/platform/http)
set(velkor_uses_http util url)

set(velkor_folders_gtk src/platform/gtk)
set(velkor_uses_gtk util config url platform posix)

set(velkor_folders_shell src/shell)
set(velkor_uses_shell util state config url platform posix)

set(velkor_folders_relay src/relay)
set(velkor_uses_relay util config url platform http)

set(velkor_folders_updater src/updater)
set(velkor_uses_updater util state config url platform posix http shell)

# The setup step, the menu's commands, the page-command dispatch and the assembly of the
# application: the one place that knows both the shell and the updater.
set(velkor_folders_wiring src/wiring)
set(velkor_uses_wiring util state config url platform http shell relay updater)

# The `velkor` launcher and the library's entry.
set(velkor_folders_entry src src/launcher)
set(velkor_uses_entry util config url platform posix http wiring)

# Libraries that only some modules may include, and the modules that may include them. A
# header is a library's by the last components of the path that names it, wherever the
# folder that holds them sits (<x86_64-linux-gnu/curl/curl.h> is curl's).
set(velkor_external_modules curl openssl icu webkitgtk)
set(velkor_external_headers_curl "(^|/)curl/[^/]+$")
set(velkor_external_users_curl http url)
set(velkor_external_headers_openssl "(^|/)openssl/[^/]+$")
set(velkor_external_users_openssl http)
set(velkor_external_headers_icu "(^|/)unicode/[^/]+$")
set(velkor_external_users_icu url)
set(velkor_external_headers_webkitgtk "(^|/)(gtk|gdk|gdk-pixbuf|webkit2|jsc|glib|gio|gobject|libsoup)/|(^|/)(glib|glib-object|glib-unix|gio)[.]h$|(^|/)(gtk|gdk|glib|gio|webkit2|libsoup|jsc)-[0-9.]+/")
set(velkor_external_users_webkitgtk gtk)

# velkor_module_of(<path relative to the repository's root> <out>): the module whose folder
# holds the file; empty for a file of no module.
function(velkor_module_of relative out)
  get_filename_component(folder "${relative}" DIRECTORY)
  set(found "")
  foreach(module IN LISTS velkor_modules)
    if(folder IN_LIST velkor_folders_${module})
      set(found ${module})
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# velkor_libraries_of(<header's path or name> <out>): the libraries of velkor_external_modules
# whose header it is.
function(velkor_libraries_of name out)
  set(found)
  foreach(library IN LISTS velkor_external_modules)
    if(name MATCHES "${velkor_external_headers_${library}}")
      list(APPEND found ${library})
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()
