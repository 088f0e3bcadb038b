# The program's modules, lowest first: the folders that make each one (each folder on
# its own, without its subfolders; relative to the repository's root) and the modules
# below it that it may include. Every arrow points down: wiring → updater → shell →
# platform, with the relay beside the updater.
#
# The build reads this table (src/CMakeLists.txt: a module's sources see the headers of
# the modules it may use and nothing else), and so does the include graph
# (`cmake -P scripts/include-graph.cmake`, the test build.layers).
set(velkor_modules util state config platform posix http gtk shell relay updater wiring entry)

set(velkor_folders_util src/util)
set(velkor_uses_util)

set(velkor_folders_state src/state)
set(velkor_uses_state)

set(velkor_folders_config config)
set(velkor_uses_config util)

# The interface the program talks to: Shell, Url, the state registry, the page-API origins.
set(velkor_folders_platform src/platform)
set(velkor_uses_platform util config)

set(velkor_folders_posix src/platform/posix)
set(velkor_uses_posix util)

# It implements the URL parser of the platform's interface.
set(velkor_folders_http src/platform/http)
set(velkor_uses_http util platform)

set(velkor_folders_gtk src/platform/gtk)
set(velkor_uses_gtk util config platform posix)

set(velkor_folders_shell src/shell)
set(velkor_uses_shell util state config platform posix)

set(velkor_folders_relay src/relay)
set(velkor_uses_relay util config platform http)

set(velkor_folders_updater src/updater)
set(velkor_uses_updater util state config platform posix http shell)

# The setup step, the menu's commands, the page-command dispatch and the assembly of the
# application: the one place that knows both the shell and the updater.
set(velkor_folders_wiring src/wiring)
set(velkor_uses_wiring util state config platform http shell relay updater)

# The `velkor` launcher and the library's entry.
set(velkor_folders_entry src src/launcher)
set(velkor_uses_entry util config platform posix http wiring)

# Libraries that one module alone may include, by the headers' leading path.
set(velkor_external_modules libcurl webkitgtk)
set(velkor_external_headers_libcurl "^(curl|openssl|unicode)/")
set(velkor_external_users_libcurl http)
set(velkor_external_headers_webkitgtk "^(gtk|gdk|gdk-pixbuf|webkit2|jsc|glib|gio|gobject|libsoup)/|^(glib|glib-object|glib-unix|gio)[.]h$|^(gtk|gdk|glib|gio|webkit2|libsoup|jsc)-[0-9.]+/")
set(velkor_external_users_webkitgtk gtk)
