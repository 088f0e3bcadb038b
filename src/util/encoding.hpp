#pragma once
// Byte encodings of text for other systems' formats.
#include <string>
#include <string_view>

namespace velkor {

// UTF-8 text as UTF-16 code units in little-endian byte order, without a byte-order mark;
// a character beyond U+FFFF becomes its surrogate pair, an invalid sequence U+FFFD.
std::string utf16le(std::string_view utf8);

// Standard Base64 (RFC 4648, "+" and "/"), padded with "=", without line breaks.
std::string base64(std::string_view bytes);

}  // namespace velkor
