#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velkor {

// Decodes %XX escapes; a malformed escape stays as written.
std::string percent_decode(std::string_view text);

// How the UTF-8 sequence at the start of a non-empty text reads. Overlong forms,
// surrogates and code points above U+10FFFF are invalid.
struct Utf8Sequence {
  enum class Kind { Valid, Invalid, Incomplete };
  Kind kind;
  // Valid: the sequence's bytes. Invalid: the bytes that fit before the fault, at least 1.
  // Incomplete (the text ends inside a character): the bytes there are.
  std::size_t length;
};
Utf8Sequence read_utf8_sequence(std::string_view text);

// Where the first sequence that is not valid UTF-8 starts, and how it reads; nothing for
// valid text.
struct Utf8Fault {
  std::size_t index;
  Utf8Sequence sequence;
};
std::optional<Utf8Fault> first_utf8_fault(std::string_view bytes);

inline bool is_valid_utf8(std::string_view bytes) { return !first_utf8_fault(bytes); }

// Replaces every invalid UTF-8 sequence with U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// Text for HTML content and quoted attribute values: & < > " ' as character references.
std::string html_escape(std::string_view text);

// The text without the characters of Unicode's White_Space property at either end;
// white space inside stays.
std::string_view trim_white_space(std::string_view text);

}  // namespace velkor
