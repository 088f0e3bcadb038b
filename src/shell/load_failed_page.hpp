#pragma once
// The main window's page for an address that cannot be reached.
#include <string>

#include "platform/shell.hpp"

namespace velkor {

// A static page in the program's language and look: what failed, the address, the
// system's detail and a "重试" link that loads the address again. It holds no script
// and the shell gives it no page API.
std::string load_failed_page(const LoadFailure& failure);

}  // namespace velkor
