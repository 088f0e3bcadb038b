/*
 * Checks that utf8_error returns nothing for well-formed bytes, and otherwise a message naming the
 * first bad sequence with its length and starting index.
 */
#include <gtest/gtest.h>

#include "relay/utf8.hpp"

namespace velkor {
namespace {

// Two messages are told apart here. An invalid sequence reports how many bytes were taken before
// the fault, so a lead byte followed by a non-continuation byte gives its own count. Incomplete is
// used only when the input ends inside a sequence that was valid so far. Sequences that can never
// be valid fail at their first byte with length 1.
TEST(Utf8Error, AcceptsValidTextAndNamesTheFirstFault) {
  const std::pair<std::string_view, const char*> cases[] = {
      {"", nullptr},
      {"plain ASCII text", nullptr},
      {"\xef\xbb\xbf<xml/>", nullptr},
      {"\xe5\x9f\xba\xe5\x9b\xa0 \xf0\x9f\xa7\xac \xc3\xa9", nullptr},
      {"\xf4\x8f\xbf\xbf", nullptr},
      {"caf\xe9 au lait", "invalid utf-8 sequence of 1 bytes from index 3"},
      {"abcdefgh\xff", "invalid utf-8 sequence of 1 bytes from index 8"},
      {"abcdefgh\xe9", "incomplete utf-8 byte sequence from index 8"},
      {"\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xff", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xc0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xc1\xbf", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xe0\x9f\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xed\xa0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xf0\x8f\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xf4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xf5\x80\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"ab\xe5\x9fx", "invalid utf-8 sequence of 2 bytes from index 2"},
      {"\xf0\x9f\xa7x", "invalid utf-8 sequence of 3 bytes from index 0"},
      {"\xc3x", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xe5\x9f\xba\xe5\x9b", "incomplete utf-8 byte sequence from index 3"},
      {"\xe5", "incomplete utf-8 byte sequence from index 0"},
      {"xyz\xf0\x9f\xa7", "incomplete utf-8 byte sequence from index 3"},
      // A second byte that can never follow is reported as such, even at the end.
      {"\xe0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
  };
  for (const auto& [bytes, expected] : cases) {
    // The trace prints the bytes through PrintToString, so invalid input shows up escaped rather
    // than as raw bytes.
    SCOPED_TRACE(testing::PrintToString(std::string(bytes)));
    const auto error = utf8_error(bytes);
    if (expected == nullptr) {
      // *error is evaluated only when this expectation fails, that is when error holds a value.
      EXPECT_FALSE(error.has_value()) << *error;
    } else {
      // value_or turns an unexpected success into the text "valid", which then fails the
      // comparison with a readable value rather than an empty optional.
      EXPECT_EQ(error.value_or("valid"), expected);
    }
  }
}

}  // namespace
}  // namespace velkor
