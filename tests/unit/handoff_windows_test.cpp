/*
 * Checks, byte for byte, the text the Windows hand-off produces and the encoders under it. base64
 * and utf16le are tested on their own first, because the launcher carries the script as base64 of
 * its UTF-16LE bytes. powershell_quoted doubles single quotes so that a path stays a literal
 * inside '…'. windows_handoff_script builds a four-line script that waits 2 seconds, runs the
 * installer with /S and /D=folder, waits for it to exit and then starts the program.
 * windows_launcher_text wraps that script in a one-line WScript.Shell Run call that starts
 * PowerShell with a hidden window and does not wait for it.
 */
#include <gtest/gtest.h>

#include "updater/handoff_windows.hpp"
#include "util/encoding.hpp"

namespace velkor {
namespace {

// Every 3 input bytes become 4 characters; a final single byte becomes 2 characters and "==", and
// a final pair of bytes becomes 3 characters and "=", as "f" → "Zg==" and "fo" → "Zm8=" show. The
// last case's 24 bits split into the 6-bit groups 62, 63, 62 and 63, the two values that map to
// "+" and "/".
TEST(Encoding, Base64IsStandardAndPadded) {
  // RFC 4648, section 10, and bytes that use "+" and "/".
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff\xbf", "+/+/"},
  };
  // Empty input gives empty output with no padding; streaming the input names the failing case.
  for (const auto& [bytes, text] : cases) EXPECT_EQ(base64(bytes), text) << bytes;
}

// Each UTF-16 unit is written low byte first. A code point above U+FFFF is reduced by 0x10000 and
// split into two 10-bit halves: for U+1F600 the remainder 0xF600 gives 0xD800 + 0x3D = D83D and
// 0xDC00 + 0x200 = DE00, hence the bytes 3D D8 00 DE; U+10FFFF gives DBFF DFFF, the largest pair.
TEST(Encoding, Utf16LittleEndianWithSurrogatePairs) {
  // Expectations that hold NUL bytes are built with std::string(text, count), because a plain
  // literal would stop at its first NUL.
  const std::pair<std::string, std::string> cases[] = {
      {"A\r\n", std::string("A\0\r\0\n\0", 6)},
      {"\xc3\xa9", std::string("\xe9\0", 2)},                        // é
      {"\xe4\xb8\xad", "\x2d\x4e"},                                  // 中
      {"\xf0\x9f\x98\x80", std::string("\x3d\xd8\x00\xde", 4)},     // U+1F600 as D83D DE00
      {"\xf4\x8f\xbf\xbf", "\xff\xdb\xff\xdf"},                      // U+10FFFF
      {"a\xff" "b", std::string("a\0\xfd\xff" "b\0", 6)},            // an invalid byte is U+FFFD
      {"\xed\xa0\x80", std::string("\xfd\xff\xfd\xff\xfd\xff", 6)},  // an encoded surrogate too
  };
  // Invalid UTF-8 is not rejected. A stray byte becomes one U+FFFD and decoding goes on with the
  // next byte. The three bytes of an encoded surrogate give three U+FFFD, one for each byte,
  // rather than one for the whole sequence.
  for (const auto& [text, bytes] : cases) EXPECT_EQ(utf16le(text), bytes) << text;
}

// PowerShell reads U+2018, U+2019, U+201A and U+201B as single quotes, as well as the ASCII one,
// so each of these five must be escaped inside a '…' literal; the escape is the same character
// written twice.
TEST(WindowsHandoff, PowerShellLiteralsDoubleEveryKindOfSingleQuote) {
  EXPECT_EQ(powershell_quoted("O'Brien"), "O''Brien");
  // Adjacent quotes are doubled one at a time, so two quotes in give four out.
  EXPECT_EQ(powershell_quoted("''"), "''''");
  // A typographic quote is doubled as itself and never turned into an ASCII quote, so the path it
  // belongs to keeps its characters.
  EXPECT_EQ(powershell_quoted("O\u2019Brien \u2018a\u201A\u201B"), "O\u2019\u2019Brien \u2018\u2018a\u201A\u201A\u201B\u201B");
  EXPECT_EQ(powershell_quoted("$env:X `n \"a\""), "$env:X `n \"a\"");  // nothing else is special inside '…'
}

// One expected hand-off per case: the four inputs, then the exact script and the exact launcher
// line that the two functions must return.
struct HandoffCase {
  const char* name;
  const char* installer;
  const char* folder;
  const char* program;
  // When false, the installer's Start-Process must carry -Verb RunAs before -PassThru, as the
  // "space", "dollar and backtick" and "beyond U+FFFF" cases show; when true, it is left out.
  bool writable;
  // Lines end in CRLF, and the last line has none.
  const char* script;
  // The whole launcher line ends in CRLF. The script appears in it only in encoded form, so no
  // character of a path can reach the launcher line's own double quotes.
  const char* launcher;
};

// Expected texts made with Python: the script as written, then
// base64.b64encode(script.encode("utf-16-le")) in the launcher line.
const HandoffCase handoff_cases[] = {
      {"plain",
       "C:\\Temp\\velkor-update\\velkor-setup-1.3.0.exe",
       "C:\\Velkor",
       "C:\\Velkor\\velkor.exe",
       true,
       "Start-Sleep -Seconds 2\r\n$p = Start-Process -FilePath 'C:\\Temp\\velkor-update\\velkor-setup-1.3.0.exe' -ArgumentList '/S','/D=C:\\Velkor' -PassThru\r\n$p.WaitForExit()\r\nStart-Process -FilePath 'C:\\Velkor\\velkor.exe'",
       "CreateObject(\"WScript.Shell\").Run \"powershell.exe -NoProfile -NonInteractive -ExecutionPolicy Bypass -EncodedCommand UwB0AGEAcgB0AC0AUwBsAGUAZQBwACAALQBTAGUAYwBvAG4AZABzACAAMgANAAoAJABwACAAPQAgAFMAdABhAHIAdAAtAFAAcgBvAGMAZQBzAHMAIAAtAEYAaQBsAGUAUABhAHQAaAAgACcAQwA6AFwAVABlAG0AcABcAHYAZQBsAGsAbwByAC0AdQBwAGQAYQB0AGUAXAB2AGUAbABrAG8AcgAtAHMAZQB0AHUAcAAtADEALgAzAC4AMAAuAGUAeABlACcAIAAtAEEAcgBnAHUAbQBlAG4AdABMAGkAcwB0ACAAJwAvAFMAJwAsACcALwBEAD0AQwA6AFwAVgBlAGwAawBvAHIAJwAgAC0AUABhAHMAcwBUAGgAcgB1AA0ACgAkAHAALgBXAGEAaQB0AEYAbwByAEUAeABpAHQAKAApAA0ACgBTAHQAYQByAHQALQBQAHIAbwBjAGUAcwBzACAALQBGAGkAbABlAFAAYQB0AGgAIAAnAEMAOgBcAFYAZQBsAGsAbwByAFwAdgBlAGwAawBvAHIALgBlAHgAZQAnAA==\", 0, False\r\n"},
      {"space",
       "C:\\Users\\Ann Lee\\AppData\\Local\\Temp\\velkor-update\\velkor-setup-1.3.0.exe",
       "C:\\Program Files\\Velkor",
       "C:\\Program Files\\Velkor\\velkor.exe",
       false,
       "Start-Sleep -Seconds 2\r\n$p = Start-Process -FilePath 'C:\\Users\\Ann Lee\\AppData\\Local\\Temp\\velkor-update\\velkor-setup-1.3.0.exe' -ArgumentList '/S','/D=C:\\Program Files\\Velkor' -Verb RunAs -PassThru\r\n$p.WaitForExit()\r\nStart-Process -FilePath 'C:\\Program Files\\Velkor\\velkor.exe'",
       "CreateObject(\"WScript.Shell\").Run \"powershell.exe -NoProfile -NonInteractive -ExecutionPolicy Bypass -EncodedCommand UwB0AGEAcgB0AC0AUwBsAGUAZQBwACAALQBTAGUAYwBvAG4AZABzACAAMgANAAoAJABwACAAPQAgAFMAdABhAHIAdAAtAFAAcgBvAGMAZQBzAHMAIAAtAEYAaQBsAGUAUABhAHQAaAAgACcAQwA6AFwAVQBzAGUAcgBzAFwAQQBuAG4AIABMAGUAZQBcAEEAcABwAEQAYQB0AGEAXABMAG8AYwBhAGwAXABUAGUAbQBwAFwAdgBlAGwAawBvAHIALQB1AHAAZABhAHQAZQBcAHYAZQBsAGsAbwByAC0AcwBlAHQAdQBwAC0AMQAuADMALgAwAC4AZQB4AGUAJwAgAC0AQQByAGcAdQBtAGUAbgB0AEwAaQBzAHQAIAAnAC8AUwAnACwAJwAvAEQAPQBDADoAXABQAHIAbwBnAHIAYQBtACAARgBpAGwAZQBzAFwAVgBlAGwAawBvAHIAJwAgAC0AVgBlAHIAYgAgAFIAdQBuAEEAcwAgAC0AUABhAHMAcwBUAGgAcgB1AA0ACgAkAHAALgBXAGEAaQB0AEYAbwByAEUAeABpAHQAKAApAA0ACgBTAHQAYQByAHQALQBQAHIAbwBjAGUAcwBzACAALQBGAGkAbABlAFAAYQB0AGgAIAAnAEMAOgBcAFAAcgBvAGcAcgBhAG0AIABGAGkAbABlAHMAXABWAGUAbABrAG8AcgBcAHYAZQBsAGsAbwByAC4AZQB4AGUAJwA=\", 0, False\r\n"},
      {"quote",
       "C:\\Users\\O'Brien\\AppData\\Local\\Temp\\velkor-update\\velkor-setup-1.3.0.exe",
       "C:\\Users\\O'Brien\\Velkor",
       "C:\\Users\\O'Brien\\Velkor\\velkor.exe",
       true,
       "Start-Sleep -Seconds 2\r\n$p = Start-Process -FilePath 'C:\\Users\\O''Brien\\AppData\\Local\\Temp\\velkor-update\\velkor-setup-1.3.0.exe' -ArgumentList '/S','/D=C:\\Users\\O''Brien\\Velkor' -PassThru\r\n$p.WaitForExit()\r\nStart-Process -FilePath 'C:\\Users\\O''Brien\\Velkor\\velkor.exe'",
       "CreateObject(\"WScript.Shell\").Run \"powershell.exe -NoProfile -NonInteractive -ExecutionPolicy Bypass -EncodedCommand UwB0AGEAcgB0AC0AUwBsAGUAZQBwACAALQBTAGUAYwBvAG4AZABzACAAMgANAAoAJABwACAAPQAgAFMAdABhAHIAdAAtAFAAcgBvAGMAZQBzAHMAIAAtAEYAaQBsAGUAUABhAHQAaAAgACcAQwA6AFwAVQBzAGUAcgBzAFwATwAnACcAQgByAGkAZQBuAFwAQQBwAHAARABhAHQAYQBcAEwAbwBjAGEAbABcAFQAZQBtAHAAXAB2AGUAbABrAG8AcgAtAHUAcABkAGEAdABlAFwAdgBlAGwAawBvAHIALQBzAGUAdAB1AHAALQAxAC4AMwAuADAALgBlAHgAZQAnACAALQBBAHIAZwB1AG0AZQBuAHQATABpAHMAdAAgACcALwBTACcALAAnAC8ARAA9AEMAOgBcAFUAcwBlAHIAcwBcAE8AJwAnAEIAcgBpAGUAbgBcAFYAZQBsAGsAbwByACcAIAAtAFAAYQBzAHMAVABoAHIAdQANAAoAJABwAC4AVwBhAGkAdABGAG8AcgBFAHgAaQB0ACgAKQANAAoAUwB0AGEAcgB0AC0AUAByAG8AYwBlAHMAcwAgAC0ARgBpAGwAZQBQAGEAdABoACAAJwBDADoAXABVAHMAZQByAHMAXABPACcAJwBCAHIAaQBlAG4AXABWAGUAbABrAG8AcgBcAHYAZQBsAGsAbwByAC4AZQB4AGUAJwA=\", 0, False\r\n"},
      {"dollar and backtick",
       "C:\\Users\\$env:USERNAME\\Temp\\velkor-setup-1.3.0.exe",
       "C:\\Apps\\a`b $(calc)",
       "C:\\Apps\\a`b $(calc)\\velkor.exe",
       false,
       "Start-Sleep -Seconds 2\r\n$p = Start-Process -FilePath 'C:\\Users\\$env:USERNAME\\Temp\\velkor-setup-1.3.0.exe' -ArgumentList '/S','/D=C:\\Apps\\a`b $(calc)' -Verb RunAs -PassThru\r\n$p.WaitForExit()\r\nStart-Process -FilePath 'C:\\Apps\\a`b $(calc)\\velkor.exe'",
       "CreateObject(\"WScript.Shell\").Run \"powershell.exe -NoProfile -NonInteractive -ExecutionPolicy Bypass -EncodedCommand UwB0AGEAcgB0AC0AUwBsAGUAZQBwACAALQBTAGUAYwBvAG4AZABzACAAMgANAAoAJABwACAAPQAgAFMAdABhAHIAdAAtAFAAcgBvAGMAZQBzAHMAIAAtAEYAaQBsAGUAUABhAHQAaAAgACcAQwA6AFwAVQBzAGUAcgBzAFwAJABlAG4AdgA6AFUAUwBFAFIATgBBAE0ARQBcAFQAZQBtAHAAXAB2AGUAbABrAG8AcgAtAHMAZQB0AHUAcAAtADEALgAzAC4AMAAuAGUAeABlACcAIAAtAEEAcgBnAHUAbQBlAG4AdABMAGkAcwB0ACAAJwAvAFMAJwAsACcALwBEAD0AQwA6AFwAQQBwAHAAcwBcAGEAYABiACAAJAAoAGMAYQBsAGMAKQAnACAALQBWAGUAcgBiACAAUgB1AG4AQQBzACAALQBQAGEAcwBzAFQAaAByAHUADQAKACQAcAAuAFcAYQBpAHQARgBvAHIARQB4AGkAdAAoACkADQAKAFMAdABhAHIAdAAtAFAAcgBvAGMAZQBzAHMAIAAtAEYAaQBsAGUAUABhAHQAaAAgACcAQwA6AFwAQQBwAHAAcwBcAGEAYABiACAAJAAoAGMAYQBsAGMAKQBcAHYAZQBsAGsAbwByAC4AZQB4AGUAJwA=\", 0, False\r\n"},
      {"typographic quote",
       "C:\\Users\\O’Brien\\Temp\\velkor-setup-1.3.0.exe",
       "C:\\Users\\O’Brien\\Velkor",
       "C:\\Users\\O’Brien\\Velkor\\velkor.exe",
       true,
       "Start-Sleep -Seconds 2\r\n$p = Start-Process -FilePath 'C:\\Users\\O’’Brien\\Temp\\velkor-setup-1.3.0.exe' -ArgumentList '/S','/D=C:\\Users\\O’’Brien\\Velkor' -PassThru\r\n$p.WaitForExit()\r\nStart-Process -FilePath 'C:\\Users\\O’’Brien\\Velkor\\velkor.exe'",
       "CreateObject(\"WScript.Shell\").Run \"powershell.exe -NoProfile -NonInteractive -ExecutionPolicy Bypass -EncodedCommand UwB0AGEAcgB0AC0AUwBsAGUAZQBwACAALQBTAGUAYwBvAG4AZABzACAAMgANAAoAJABwACAAPQAgAFMAdABhAHIAdAAtAFAAcgBvAGMAZQBzAHMAIAAtAEYAaQBsAGUAUABhAHQAaAAgACcAQwA6AFwAVQBzAGUAcgBzAFwATwAZIBkgQgByAGkAZQBuAFwAVABlAG0AcABcAHYAZQBsAGsAbwByAC0AcwBlAHQAdQBwAC0AMQAuADMALgAwAC4AZQB4AGUAJwAgAC0AQQByAGcAdQBtAGUAbgB0AEwAaQBzAHQAIAAnAC8AUwAnACwAJwAvAEQAPQBDADoAXABVAHMAZQByAHMAXABPABkgGSBCAHIAaQBlAG4AXABWAGUAbABrAG8AcgAnACAALQBQAGEAcwBzAFQAaAByAHUADQAKACQAcAAuAFcAYQBpAHQARgBvAHIARQB4AGkAdAAoACkADQAKAFMAdABhAHIAdAAtAFAAcgBvAGMAZQBzAHMAIAAtAEYAaQBsAGUAUABhAHQAaAAgACcAQwA6AFwAVQBzAGUAcgBzAFwATwAZIBkgQgByAGkAZQBuAFwAVgBlAGwAawBvAHIAXAB2AGUAbABrAG8AcgAuAGUAeABlACcA\", 0, False\r\n"},
      {"non-ASCII",
       "C:\\Users\\张伟\\AppData\\Local\\Temp\\velkor-setup-1.3.0.exe",
       "D:\\软件\\Velkor",
       "D:\\软件\\Velkor\\velkor.exe",
       true,
       "Start-Sleep -Seconds 2\r\n$p = Start-Process -FilePath 'C:\\Users\\张伟\\AppData\\Local\\Temp\\velkor-setup-1.3.0.exe' -ArgumentList '/S','/D=D:\\软件\\Velkor' -PassThru\r\n$p.WaitForExit()\r\nStart-Process -FilePath 'D:\\软件\\Velkor\\velkor.exe'",
       "CreateObject(\"WScript.Shell\").Run \"powershell.exe -NoProfile -NonInteractive -ExecutionPolicy Bypass -EncodedCommand UwB0AGEAcgB0AC0AUwBsAGUAZQBwACAALQBTAGUAYwBvAG4AZABzACAAMgANAAoAJABwACAAPQAgAFMAdABhAHIAdAAtAFAAcgBvAGMAZQBzAHMAIAAtAEYAaQBsAGUAUABhAHQAaAAgACcAQwA6AFwAVQBzAGUAcgBzAFwAIF8fT1wAQQBwAHAARABhAHQAYQBcAEwAbwBjAGEAbABcAFQAZQBtAHAAXAB2AGUAbABrAG8AcgAtAHMAZQB0AHUAcAAtADEALgAzAC4AMAAuAGUAeABlACcAIAAtAEEAcgBnAHUAbQBlAG4AdABMAGkAcwB0ACAAJwAvAFMAJwAsACcALwBEAD0ARAA6AFwAb4/2TlwAVgBlAGwAawBvAHIAJwAgAC0AUABhAHMAcwBUAGgAcgB1AA0ACgAkAHAALgBXAGEAaQB0AEYAbwByAEUAeABpAHQAKAApAA0ACgBTAHQAYQByAHQALQBQAHIAbwBjAGUAcwBzACAALQBGAGkAbABlAFAAYQB0AGgAIAAnAEQAOgBcAG+P9k5cAFYAZQBsAGsAbwByAFwAdgBlAGwAawBvAHIALgBlAHgAZQAnAA==\", 0, False\r\n"},
      {"beyond U+FFFF",
       "C:\\Users\\😀\\Temp\\velkor-setup-1.3.0.exe",
       "C:\\😀\\Velkor",
       "C:\\😀\\Velkor\\velkor.exe",
       false,
       "Start-Sleep -Seconds 2\r\n$p = Start-Process -FilePath 'C:\\Users\\😀\\Temp\\velkor-setup-1.3.0.exe' -ArgumentList '/S','/D=C:\\😀\\Velkor' -Verb RunAs -PassThru\r\n$p.WaitForExit()\r\nStart-Process -FilePath 'C:\\😀\\Velkor\\velkor.exe'",
       "CreateObject(\"WScript.Shell\").Run \"powershell.exe -NoProfile -NonInteractive -ExecutionPolicy Bypass -EncodedCommand UwB0AGEAcgB0AC0AUwBsAGUAZQBwACAALQBTAGUAYwBvAG4AZABzACAAMgANAAoAJABwACAAPQAgAFMAdABhAHIAdAAtAFAAcgBvAGMAZQBzAHMAIAAtAEYAaQBsAGUAUABhAHQAaAAgACcAQwA6AFwAVQBzAGUAcgBzAFwAPdgA3lwAVABlAG0AcABcAHYAZQBsAGsAbwByAC0AcwBlAHQAdQBwAC0AMQAuADMALgAwAC4AZQB4AGUAJwAgAC0AQQByAGcAdQBtAGUAbgB0AEwAaQBzAHQAIAAnAC8AUwAnACwAJwAvAEQAPQBDADoAXAA92ADeXABWAGUAbABrAG8AcgAnACAALQBWAGUAcgBiACAAUgB1AG4AQQBzACAALQBQAGEAcwBzAFQAaAByAHUADQAKACQAcAAuAFcAYQBpAHQARgBvAHIARQB4AGkAdAAoACkADQAKAFMAdABhAHIAdAAtAFAAcgBvAGMAZQBzAHMAIAAtAEYAaQBsAGUAUABhAHQAaAAgACcAQwA6AFwAPdgA3lwAVgBlAGwAawBvAHIAXAB2AGUAbABrAG8AcgAuAGUAeABlACcA\", 0, False\r\n"},
};

// The cases cover spaces, ASCII and typographic apostrophes, the $ and backtick that PowerShell
// would expand outside single quotes, CJK text, and a code point beyond U+FFFF, which needs a
// surrogate pair.
TEST(WindowsHandoff, ScriptAndLauncherByteForByte) {
  for (const auto& c : handoff_cases) {
    SCOPED_TRACE(c.name);
    const std::string script = windows_handoff_script(c.installer, c.folder, c.program, c.writable);
    EXPECT_EQ(script, c.script);
    // The launcher is built from the script just produced, not from c.script, so a wrong script
    // usually fails both checks.
    EXPECT_EQ(windows_launcher_text(script), c.launcher);
  }
}

// An empty folder and an empty program are not refused. The folder argument becomes "/D=" with
// nothing after it, and the program becomes an empty literal ''. With writable set to true, no
// RunAs appears.
TEST(WindowsHandoff, EmptyProgramPathGivesAnEmptyFolderArgumentAndProgram) {
  EXPECT_EQ(windows_handoff_script("C:\\T\\setup.exe", "", "", true),
            "Start-Sleep -Seconds 2\r\n"
            "$p = Start-Process -FilePath 'C:\\T\\setup.exe' -ArgumentList '/S','/D=' -PassThru\r\n"
            "$p.WaitForExit()\r\n"
            "Start-Process -FilePath ''");
}

}  // namespace
}  // namespace velkor
