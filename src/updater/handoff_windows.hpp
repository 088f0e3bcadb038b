#pragma once
// The hand-off texts of the Windows build: a PowerShell script that waits, runs the
// installer silently into the program's folder (elevated when that folder is not
// writable), waits for it and starts the program again, and the one-line VBScript
// launcher that runs it without a window. Pure functions; paths are UTF-8 text.
#include <string>
#include <string_view>

namespace velkor {

// A PowerShell single-quoted literal's content: every single quote doubled, the
// typographic ones too, since PowerShell ends a literal at any of them.
std::string powershell_quoted(std::string_view text);

std::string windows_installer_line(std::string_view installer, std::string_view folder, bool writable);

// The four lines joined by CR LF, without a line end after the last.
std::string windows_handoff_script(std::string_view installer, std::string_view folder,
                                   std::string_view program, bool writable);

// The launcher file's content: its one line, then CR LF.
std::string windows_launcher_text(std::string_view script);

}  // namespace velkor
