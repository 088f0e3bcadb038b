#pragma once
// The updater's page commands. Each answers a JSON value and never rejects.
#include "platform/shell.hpp"

namespace velkor {

Json download_update(Shell& shell);  // "upd_start"
Json install_update(Shell& shell);   // "upd_install"
Json quit_for_update(Shell& shell);  // "upd_quit"
Json open_download_page(Shell& shell);  // "upd_open_site"

}  // namespace velkor
