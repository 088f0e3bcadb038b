/*
 * Checks read_update_info, which turns a response body into a version, notes, a size and the
 * installer address, together with the two service addresses. Two helpers carry every check:
 * expect_read asserts that a body is read and compares each member, with the download address
 * always compared against the one installer constant; expect_failure asserts that the read fails
 * and compares its error text. Tables of bodies drive each test, covering how this platform's
 * entry overrides "data", which numbers count as sizes, how deep nesting is survived and which
 * bodies are not one JSON document.
 */
#include <gtest/gtest.h>

#include "updater/update_info.hpp"

namespace velkor {
namespace {

using namespace std::string_view_literals;

// No body below names an installer, yet every successful read is expected to give this address.
const std::string installer = "https://gene.tamsel.example/api/desktop/download?platform=linux";

// The members a body can change: a missing or unusable size is expected as 0, and missing notes as
// empty.
struct Read {
  std::string version;
  std::string notes;
  std::uint64_t size;
};

void expect_read(std::string_view body, const Read& expected) {
  // The body is printed escaped, so a failing case with control or non-ASCII bytes stays readable
  // in the log.
  SCOPED_TRACE(testing::PrintToString(std::string(body)));
  auto info = read_update_info(body);
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ(info->version, expected.version);
  EXPECT_EQ(info->notes, expected.notes);
  EXPECT_EQ(info->file_size, expected.size);
  EXPECT_EQ(info->download_url, installer);
}

void expect_failure(std::string_view body, std::string_view text) {
  SCOPED_TRACE(testing::PrintToString(std::string(body)));
  auto info = read_update_info(body);
  // On an unexpected success, the version that was wrongly read is shown.
  ASSERT_FALSE(info.ok()) << info->version;
  EXPECT_EQ(info.error(), text);
}

TEST(UpdateInfoAddresses, AreTheServicesDocumentAndThisPlatformsInstaller) {
  EXPECT_EQ(update_info_url(), "https://gene.tamsel.example/api/desktop/info");
  EXPECT_EQ(installer_url(), installer);
}

TEST(ReadUpdateInfo, ReadsTheDocumentsMembers) {
  // Notes are trimmed at both ends, including the ideographic and no-break spaces of a later case,
  // while inner blank lines and indentation stay; a size or notes of the wrong JSON type in the
  // entry falls back to "data"'s member alone.
  const std::pair<std::string_view, Read> cases[] = {
      {R"({"data":{"version":"1.3.0"}})", {"1.3.0", "", 0}},
      {R"({"data":{"version":"v1.3.0","fileSize":42,"releaseNotes":"  fixes\n"},"other":[1]})",
       {"v1.3.0", "fixes", 42}},
      // This platform's entry wins over "data", and an entry of another platform counts for nothing.
      {R"({"data":{"version":"1.3","fileSize":5,"releaseNotes":"d",
          "platforms":{"linux":{"fileSize":9,"releaseNotes":"l"},"win":{"fileSize":7,"releaseNotes":"w"}}}})",
       {"1.3", "l", 9}},
      {R"({"data":{"version":"1.3","fileSize":5,"releaseNotes":"d","platforms":{"win":{"fileSize":7,"releaseNotes":"w"}}}})",
       {"1.3", "d", 5}},
      // A usable 0 in the entry is taken; "data" is not looked at.
      {R"({"data":{"version":"1.3","fileSize":5,"platforms":{"linux":{"fileSize":0}}}})", {"1.3", "", 0}},
      {R"({"data":{"version":"1.3","fileSize":7,"platforms":{"linux":{"fileSize":"1024"}}}})", {"1.3", "", 7}},
      // The empty string in the entry counts as notes.
      {R"({"data":{"version":"1.3","releaseNotes":"data notes","platforms":{"linux":{"releaseNotes":""}}}})",
       {"1.3", "", 0}},
      // Size and notes are chosen independently.
      {R"({"data":{"version":"1.3","fileSize":3,"releaseNotes":"d","platforms":{"linux":{"fileSize":"x","releaseNotes":"l"}}}})",
       {"1.3", "l", 3}},
      {R"({"data":{"version":"1.3","fileSize":3,"releaseNotes":"d","platforms":{"linux":{"fileSize":8,"releaseNotes":7}}}})",
       {"1.3", "d", 8}},
      // No entry: "platforms" an array, or the entry a string.
      {R"({"data":{"version":"1.3","fileSize":3,"platforms":[{"linux":{"fileSize":8}}]}})", {"1.3", "", 3}},
      {R"({"data":{"version":"1.3","fileSize":3,"platforms":{"linux":"big"}}})", {"1.3", "", 3}},
      {R"({"data":{"version":"1.3","fileSize":3,"platforms":{"Linux":{"fileSize":8}}}})", {"1.3", "", 3}},
      // Keys match exactly.
      {R"({"data":{"version":"1.3","FileSize":3,"releasenotes":"x"}})", {"1.3", "", 0}},
      {"{\"data\":{\"version\":\"1.3\",\"releaseNotes\":\"\\n  \xe4\xbf\xae\xe5\xa4\x8d\xe9\x97\xae\xe9\xa2\x98\\n\"}}",
       {"1.3", "\xe4\xbf\xae\xe5\xa4\x8d\xe9\x97\xae\xe9\xa2\x98", 0}},
      {R"({"data":{"version":"1.3","releaseNotes":"\u3000line one\n\n  line two\u00a0"}})",
       {"1.3", "line one\n\n  line two", 0}},
      {R"({"data":{"version":""}})", {"", "", 0}},
      // White space around the document is JSON's own.
      {" \t\r\n{\"data\":{\"version\":\"1.3\"}} \t\r\n", {"1.3", "", 0}},
  };
  for (const auto& [body, expected] : cases) expect_read(body, expected);
}

TEST(ReadUpdateInfo, CountsOnlyWholeNumbersOfZeroOrMoreAsASize) {
  // Each text is placed raw as the JSON value, so only a plain non-negative integer that fits in
  // 64 bits counts; one past the maximum, a fraction, an exponent, a sign or a quoted number all
  // give 0.
  const std::pair<std::string_view, std::uint64_t> sizes[] = {
      {"0", 0},
      {"1048576", 1048576},
      {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", 0},
      {"1024.0", 0},
      {"2048.0", 0},
      {"1.5e3", 0},
      {"1e6", 0},
      {"1E6", 0},
      {"-1", 0},
      {"-0", 0},
      {"\"1024\"", 0},
      {"true", 0},
      {"null", 0},
      {"[1]", 0},
      {"{\"n\":1}", 0},
  };
  for (const auto& [size, expected] : sizes) {
    const std::string in_data = R"({"data":{"version":"1.3","fileSize":)" + std::string(size) + "}}";
    expect_read(in_data, {"1.3", "", expected});
    // Where the entry's size does not count, "data"'s is taken.
    const std::string in_entry =
        R"({"data":{"version":"1.3","fileSize":11,"platforms":{"linux":{"fileSize":)" + std::string(size) + "}}}}";
    // Trace: for "0" the entry's 0 is usable and wins; for "-1" the expected value is 0 and the
    // text is not "0", so the entry does not count and data's 11 is expected.
    expect_read(in_entry, {"1.3", "", size == "0" || expected != 0 ? expected : 11});
  }
}

TEST(ReadUpdateInfo, WithoutAVersionStringThereIsNoVersionInformation) {
  const std::string_view bodies[] = {
      R"({"data":{"version":130}})", R"({"data":{"version":null}})", R"({"data":{}})", R"({"data":"1.3.0"})",
      R"({"data":["1.3.0"]})",       R"({"version":"1.3.0"})",       R"({"Data":{"version":"1.3.0"}})",
      R"({"data":{"Version":"1.3"}})", "[]", "null", "\"1.3.0\"", "130", "{}",
  };
  // A version that is not a string, a key in the wrong place or the wrong case, and a document
  // that is not an object all end with the same no-version text.
  for (std::string_view body : bodies) expect_failure(body, "无版本信息");
}

TEST(ReadUpdateInfo, SurvivesDeepNestingUpToTheBodyLimit) {
  // Depth opening and depth closing brackets fill the body up to the limit, and they form a valid
  // array that has no version.
  const std::size_t depth = update_info_body_limit / 2;
  expect_failure(std::string(depth, '[') + std::string(depth, ']'), "无版本信息");
  // A body as long as the limit that never closes is refused with the decoding text.
  expect_failure(std::string(update_info_body_limit, '['), "error decoding response body");
  // Taking 20 levels off each side frees 40 characters, more than the 31 that the wrapping object
  // adds, so the body stays under the limit while its extra member nests deeply; the version is
  // still found.
  const std::string deep_notes = R"({"data":{"version":"1.3","x":)" + std::string(depth - 20, '[') +
                                 std::string(depth - 20, ']') + "}}";
  expect_read(deep_notes, {"1.3", "", 0});
}

TEST(ReadUpdateInfo, RefusesWhatIsNotOneJsonDocument) {
  // Among these are a byte-order mark, content after the document, a form feed or no-break space
  // after it (white space that JSON does not allow), bytes that are not UTF-8, a lone surrogate
  // escape, single quotes, and NUL bytes that the sv literals keep, where a plain literal would
  // stop at them.
  const std::string_view bodies[] = {
      "",
      "<!DOCTYPE html><html><body>Not found</body></html>",
      "\xef\xbb\xbf{\"data\":{\"version\":\"1.3.0\"}}",
      "{\"data\":{\"version\":\"1.3.0\"}} x",
      "{\"data\":{\"version\":\"1.3.0\"}}{}",
      "{\"data\":{\"version\":\"1.3.0\"}}\f",
      "{\"data\":{\"version\":\"1.3.0\"}}\xc2\xa0",
      "{\"data\":{\"version\":\"1.3.0\"}",
      "{\"data\":{\"version\":\"1.3\xff\"}}",
      "{\"data\":{\"version\":\"\\ud800\"}}",
      "{'data':{'version':'1.3.0'}}",
      "{\"data\":{\"version\":\"1.3.0\"}}\0"sv,
      "{\"data\":{\"version\":\"1.3.0\"}}\0junk"sv,
      "{\"data\":{\"version\":\"1.3\0\"}}"sv,
  };
  for (std::string_view body : bodies) expect_failure(body, "error decoding response body");
}

}  // namespace
}  // namespace velkor
