#pragma once
// The updater's page commands. Each answers a JSON value and never rejects.
#include <string>

#include "platform/shell.hpp"
#include "updater/download.hpp"

namespace velkor {

// "upd_start" is download_update (updater/download.hpp).
Json install_update(Shell& shell);      // "upd_install"
Json quit_for_update(Shell& shell);     // "upd_quit"
Json open_download_page(Shell& shell);  // "upd_open_site"

// The service's download page, for the system browser.
std::string download_page_url();

}  // namespace velkor
