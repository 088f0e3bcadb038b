#pragma once
// The page side of the updater: the desktop marker and `window.tamselUpdate`, and the
// "upd:" events sent to the pages.
#include <string>

#include "platform/shell.hpp"

namespace velkor {

// Runs at the start of every top-level document of the windows that carry it.
const std::string& update_shim();
void add_update_shim(WindowSpec& desc);

// Sent to every listening page, but only while a window "update" exists.
void emit_to_update(Shell& shell, std::string event, Json payload);

}  // namespace velkor
