#pragma once
#include <span>

namespace velkor::gtk {

// Decodes the PNG and makes it the icon of every window; bytes that are missing or do
// not decode leave the windows without an icon.
void set_default_window_icon(std::span<const unsigned char> png);

}  // namespace velkor::gtk
