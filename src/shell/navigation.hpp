#pragma once
#include "platform/shell.hpp"

namespace velkor {

// Keeps the main window on the service's host and the maker's bare domain: other web
// addresses go to the system browser and are cancelled here; other schemes load.
bool navigation_filter(Shell& shell, const Url& url);

// What navigation_filter answers for the address, without opening anything.
bool navigation_keeps(const Url& url);

}  // namespace velkor
