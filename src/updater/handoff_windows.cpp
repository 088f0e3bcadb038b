/*
 * Builds the PowerShell that waits, starts the installer silently, elevated with RunAs when the
 * folder is not writable, waits for it and restarts the program. It also builds the VBScript line
 * that runs that PowerShell hidden.
 */
#include "updater/handoff_windows.hpp"

#include "util/encoding.hpp"

namespace velkor {

std::string powershell_quoted(std::string_view text) {
  // ' and its typographic forms U+2018, U+2019, U+201A, U+201B.
  static constexpr std::string_view quotes[] = {"'", "\u2018", "\u2019", "\u201A", "\u201B"};
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t taken = 0;
    for (std::string_view quote : quotes) {
      // The quotes differ from their first byte, so at most one matches at any position.
      if (text.substr(i).starts_with(quote)) taken = quote.size();
    }
    if (taken > 0) {
      // A doubled quote reads back as one inside a PowerShell single-quoted string, and the
      // typographic form is kept: it's becomes it''s.
      out.append(text.substr(i, taken)).append(text.substr(i, taken));
      i += taken;
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::string windows_installer_line(std::string_view installer, std::string_view folder, bool writable) {
  return "$p = Start-Process -FilePath '" + powershell_quoted(installer) + "' -ArgumentList '/S','/D=" +
         powershell_quoted(folder) + (writable ? "' -PassThru" : "' -Verb RunAs -PassThru");
}

std::string windows_handoff_script(std::string_view installer, std::string_view folder,
                                   std::string_view program, bool writable) {
  return "Start-Sleep -Seconds 2\r\n" + windows_installer_line(installer, folder, writable) +
         "\r\n$p.WaitForExit()\r\nStart-Process -FilePath '" + powershell_quoted(program) + "'";
}

// -EncodedCommand takes Base64 of UTF-16LE text, so the script needs no quoting inside the
// VBScript string. Run's 0 hides the window, and False returns without waiting.
std::string windows_launcher_text(std::string_view script) {
  return "CreateObject(\"WScript.Shell\").Run \"powershell.exe -NoProfile -NonInteractive -ExecutionPolicy Bypass "
         "-EncodedCommand " +
         base64(utf16le(script)) + "\", 0, False\r\n";
}

}  // namespace velkor
