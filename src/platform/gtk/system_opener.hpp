#pragma once
#include <string>

namespace velkor::gtk {

// Opens a URL, or a file path as its file:// URI, with the system's default handler
// through GIO; never through a shell command line. Answers whether it was handed over.
bool open_with_default_handler(const std::string& target);

}  // namespace velkor::gtk
