/*
 * Builds the init script that marks the page as the desktop one and exposes window.tamselUpdate.
 * Its on-callbacks listen for "upd:" events and its methods invoke the upd_ commands.
 * emit_to_update sends those events only while an update window exists.
 */
#include "updater/bridge.hpp"

namespace velkor {

// The static is built once, so every caller shares one string. The script returns early when the
// shell bridge is missing or tamselUpdate already exists, so a second run on the same document
// keeps the first object.
const std::string& update_shim() {
  // CR LF lines, as the page that relies on it is written.
  static const std::string script =
      "// Velkor desktop bridge: marks the page and offers the update API.\r\n"
      "(function () {\r\n"
      "  window.__VELKOR_DESKTOP__ = true;\r\n"
      "  var shell = window.__SHELL__;\r\n"
      "  if (!shell || !shell.core || !shell.event) return;\r\n"
      "  if (window.tamselUpdate) return;\r\n"
      "  var invoke = shell.core.invoke;\r\n"
      "  var listen = shell.event.listen;\r\n"
      "  function on(name) {\r\n"
      "    return function (callback) {\r\n"
      "      return listen(name, function (event) { callback(event.payload); });\r\n"
      "    };\r\n"
      "  }\r\n"
      "  function call(command) {\r\n"
      "    return function () { return invoke(command); };\r\n"
      "  }\r\n"
      "  window.tamselUpdate = {\r\n"
      "    onInit: on('upd:init'),\r\n"
      "    onProgress: on('upd:progress'),\r\n"
      "    onReady: on('upd:ready'),\r\n"
      "    onInstalling: on('upd:installing'),\r\n"
      "    onError: on('upd:error'),\r\n"
      "    start: call('upd_start'),\r\n"
      "    install: call('upd_install'),\r\n"
      "    quit: call('upd_quit'),\r\n"
      "    openSite: call('upd_open_site')\r\n"
      "  };\r\n"
      "})();\r\n";
  return script;
}

void add_update_shim(WindowSpec& desc) { desc.init_scripts.push_back(update_shim()); }

void emit_to_update(Shell& shell, std::string event, Json payload) {
  // With no update window the event is dropped, not queued.
  if (!shell.has_window("update")) return;
  shell.emit(std::move(event), std::move(payload));
}

}  // namespace velkor
