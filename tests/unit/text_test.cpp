/*
 * Tests the text helpers with tables of inputs and expected results. They cover turning bytes into
 * valid UTF-8, reading the kind and length of the first sequence of a string, checking JSON
 * nesting depth against a limit, and trimming white space at both ends. A failure is traced by its
 * printed input.
 */
#include <gtest/gtest.h>

#include "util/json_depth.hpp"
#include "util/text.hpp"

namespace velkor {
namespace {

// Replacement goes byte by byte, not sequence by sequence: a rejected two-byte sequence gives two
// EF BF BD, a rejected four-byte one gives four, and valid multibyte text passes unchanged.
TEST(ToValidUtf8, ReplacesEachByteOfAnInvalidSequence) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"\xe5\x9f\xba\xe5\x9b\xa0 \xf0\x9f\xa7\xac", "\xe5\x9f\xba\xe5\x9b\xa0 \xf0\x9f\xa7\xac"},
      {"caf\xe9!", "caf\xef\xbf\xbd!"},
      {"\xc0\x80", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"ab\xe5\x9f", "ab\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xf0\x9f\xa7x", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdx"},
  };
  for (const auto& [bytes, expected] : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(bytes)));
    EXPECT_EQ(to_valid_utf8(bytes), expected);
  }
}

// An Invalid length counts the bytes before the first one that breaks the sequence: in "\xe5\x9fx"
// the x breaks it, giving 2. An Incomplete length is the bytes present when the input ended
// mid-sequence.
TEST(ReadUtf8Sequence, NamesTheKindAndLengthOfTheFirstSequence) {
  using Kind = Utf8Sequence::Kind;
  const std::tuple<std::string_view, Kind, std::size_t> cases[] = {
      {"a", Kind::Valid, 1},
      {"\xc3\xa9x", Kind::Valid, 2},
      {"\xf0\x9f\xa7\xac", Kind::Valid, 4},
      {"\x80", Kind::Invalid, 1},
      {"\xe0\x9f\x80", Kind::Invalid, 1},
      {"\xe5\x9fx", Kind::Invalid, 2},
      {"\xf0\x9f\xa7x", Kind::Invalid, 3},
      {"\xe5", Kind::Incomplete, 1},
      {"\xf0\x9f\xa7", Kind::Incomplete, 3},
  };
  for (const auto& [bytes, kind, length] : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(bytes)));
    const Utf8Sequence sequence = read_utf8_sequence(bytes);
    EXPECT_EQ(sequence.kind, kind);
    EXPECT_EQ(sequence.length, length);
  }
}

// The text is within the limit when its deepest nesting is at most the limit: "[]" reaches 1, so
// it passes at 1 and fails at 0. Brackets inside strings, including after an escaped quote or a
// trailing backslash, are not counted.
TEST(JsonNestingWithin, CountsArraysAndObjectsOutsideStrings) {
  // 150000 levels, far past the limit of 64, must still give false, both alone and under an object
  // key.
  const std::string deep = std::string(150000, '[') + std::string(150000, ']');
  const std::tuple<std::string, std::size_t, bool> cases[] = {
      {"", 0, true},
      {"\"text\"", 0, true},
      {"[]", 0, false},
      {"[]", 1, true},
      {"[[]]", 1, false},
      {R"({"a":[{"b":1}],"c":{}})", 3, true},
      {R"({"a":[{"b":1}],"c":{}})", 2, false},
      {R"(["[[[[", "{{{{"])", 1, true},
      {R"(["\"[[[", "\\", []])", 2, true},
      {R"(["\"[[[", "\\", []])", 1, false},
      {"]]]][[", 2, true},
      {deep, 64, false},
      {"{\"cmd\":" + deep + "}", 64, false},
  };
  for (const auto& [text, limit, within] : cases) {
    SCOPED_TRACE(text.substr(0, 40));
    EXPECT_EQ(json_nesting_within(text, limit), within);
  }
}

// Only white-space characters at the ends are dropped. The U+0145 case shows the check reads whole
// sequences: judging by the last byte alone would cut it like U+0085.
TEST(TrimWhiteSpace, DropsEveryWhiteSpaceCharacterAtTheEndsAndKeepsTheInside) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"\n  \xe4\xbf\xae\xe5\xa4\x8d\xe9\x97\xae\xe9\xa2\x98\n", "\xe4\xbf\xae\xe5\xa4\x8d\xe9\x97\xae\xe9\xa2\x98"},
      {"a \n b", "a \n b"},
      // U+0085, U+00A0, U+1680, U+2000, U+200A, U+2028, U+2029, U+202F, U+205F, U+3000
      {"\xc2\x85\xc2\xa0\xe1\x9a\x80\xe2\x80\x80x\xe2\x80\x8a\xe2\x80\xa8\xe2\x80\xa9", "x"},
      {"\xe2\x80\xafx y\xe2\x81\x9f\xe3\x80\x80", "x y"},
      // Not White_Space: U+200B ZERO WIDTH SPACE, U+FEFF, U+180E
      {"\xe2\x80\x8bx\xef\xbb\xbf", "\xe2\x80\x8bx\xef\xbb\xbf"},
      {"\xe1\xa0\x8ex", "\xe1\xa0\x8ex"},
      // U+0145 shares its last byte with U+0085.
      {"x\xc5\x85", "x\xc5\x85"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(text)));
    EXPECT_EQ(trim_white_space(text), expected);
  }
}

}  // namespace
}  // namespace velkor
