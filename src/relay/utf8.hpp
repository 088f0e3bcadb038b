#pragma once
// Strict UTF-8 checking with the error texts that the pages know.
#include <optional>
#include <string>
#include <string_view>

namespace velkor {

// Nothing for valid UTF-8; otherwise "invalid utf-8 sequence of N bytes from index I"
// (N the length of the bad sequence, I the length of the valid text before it) or
// "incomplete utf-8 byte sequence from index I" when the text ends inside a character.
std::optional<std::string> utf8_error(std::string_view bytes);

}  // namespace velkor
