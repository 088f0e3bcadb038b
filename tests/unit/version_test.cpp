/*
 * Checks compare_versions, which orders a published version text against a running one, and its
 * two pieces trim_version_prefix and parse_version_part. Leading v's are dropped, the rest is
 * split at separators and the parts are compared as numbers, with a missing part read as 0. A part
 * that is not plain ASCII digits within the signed 64-bit range counts as 0. One test ties the
 * one-argument form to app_version.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/constants.hpp"
#include "updater/version.hpp"

namespace velkor {
namespace {

// Twenty digits exceed the signed 64-bit maximum, so such a part reads as 0.
const std::string twenty_nines(20, '9');

// The rule's cases, written against a fixed running version of their own: each row is an
// edge of the order next to 1.2.6, whatever the project's version is.
TEST(CompareVersions, RatesPublishedTextsAgainstARunningVersion) {
  using O = std::strong_ordering;
  // Trace: "1.2.7-rc1" splits into 1, 2, 7 and rc1, and 7 beats 6, so it is greater; "1.2.7rc1"
  // gives the part 7rc1, which is 0, and 0 < 6 makes it less; in "1.2.6-beta", "beta" is 0, which
  // ties with the missing part.
  const std::pair<std::string, O> cases[] = {
      {"v1.2.10", O::greater},  // 10 > 6 as numbers, not as text
      {"1.2.6", O::equal},
      {"1.2.6.0", O::equal},
      {"1.2.6-beta", O::equal},
      {"1.2.6+1", O::greater},
      {"1.2.6-1", O::greater},
      {"1.2.7-rc1", O::greater},
      {"1.2.7rc1", O::less},
      {"1.2.5", O::less},
      {"", O::less},
      {"V1.3", O::greater},
      {"vv1.3", O::greater},
      {"vV1.3", O::greater},
      {"1.3v", O::less},
      {"1..7", O::less},
      {"01.02.06", O::equal},
      {twenty_nines + ".0", O::less},
      {"1.3." + twenty_nines, O::greater},
      {" 1.3", O::less},
      {"1.2.6 ", O::less},
      {"2", O::greater},
      {"1.2.6.0.0.1", O::greater},
      {"-1.2.6", O::less},   // a separator first gives an empty part, 0
      {"\xef\xbc\x91.3", O::less},  // a full-width digit is no digit
  };
  for (const auto& [published, expected] : cases) {
    SCOPED_TRACE(published);
    EXPECT_EQ(compare_versions(published, "1.2.6"), expected);
  }
}

TEST(CompareVersions, TheRunningVersionIsTheBuilds) {
  EXPECT_EQ(compare_versions(app_version), std::strong_ordering::equal);
  EXPECT_EQ(compare_versions(VELKOR_TEST_NEWER_VERSION), std::strong_ordering::greater);
  EXPECT_EQ(compare_versions(VELKOR_TEST_OLDER_VERSION), std::strong_ordering::less);
}

TEST(CompareVersions, WalksTheLongerListWithZerosForTheShorter) {
  EXPECT_EQ(compare_versions("1.2", "1.2.0"), std::strong_ordering::equal);
  EXPECT_EQ(compare_versions("1.2.0.0.1", "1.2"), std::strong_ordering::greater);
  EXPECT_EQ(compare_versions("1.2", "1.2.0.0.1"), std::strong_ordering::less);
  EXPECT_EQ(compare_versions("", ""), std::strong_ordering::equal);
  // Both values fit in a signed 64-bit number, so they compare as numbers and not as 0.
  EXPECT_EQ(compare_versions("9223372036854775807", "9223372036854775806"), std::strong_ordering::greater);
}

// Only a leading run of v or V goes; any other first character, a space included, stops the trim.
TEST(TrimVersionPrefix, RemovesOnlyTheLeadingRunOfVs) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"v1.3", "1.3"}, {"vVvV1", "1"}, {"1.3v", "1.3v"}, {"vv", ""}, {"", ""}, {" v1", " v1"}, {"x1", "x1"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(trim_version_prefix(text), expected) << text;
}

TEST(ParseVersionPart, TakesOnlyPlainDecimalsWithinTheSignedRange) {
  const std::pair<std::string, std::int64_t> cases[] = {
      {"0", 0},
      {"06", 6},
      {"10", 10},
      {"9223372036854775807", 9223372036854775807},
      {"9223372036854775808", 0},
      {twenty_nines, 0},
      {"0000000000000000000000000042", 42},
      {"", 0},
      {"7rc1", 0},
      {" 3", 0},
      {"3 ", 0},
      {"+3", 0},
      {"0x1f", 0},
      {"\xd9\xa3", 0},  // ARABIC-INDIC DIGIT THREE
  };
  for (const auto& [part, value] : cases) EXPECT_EQ(parse_version_part(part), value) << part;
}

}  // namespace
}  // namespace velkor
