#pragma once
// "upd_start": downloads the installer of the offered update into the update folder,
// with progress for the update page.
#include <string>

#include "platform/shell.hpp"
#include "updater/http_client.hpp"

namespace velkor {

// The answer of "upd_start" and "upd_install" when they fail: {"error": message, "ok": false}.
inline Json failed_answer(std::string message) { return {{"ok", false}, {"error", std::move(message)}}; }

// Answers at once when an installer is ready, a download is under way or no update is
// offered; otherwise runs the download to its end on the calling thread. Every outcome
// is an answer object; a failure is also sent as "upd:error".
Json download_update(Shell& shell, const DownloadSettings& settings = {});

}  // namespace velkor
