#pragma once
#include <string>
#include <string_view>

namespace velkor {

// Decodes %XX escapes; a malformed escape stays as written.
std::string percent_decode(std::string_view text);

// Replaces every invalid UTF-8 sequence with U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

}  // namespace velkor
