// The shell's "path" operations as text: each row an input and what every operation gives.
#include "util/path_text.hpp"

#include <gtest/gtest.h>

namespace velkor::path_text {
namespace {

// One input path per row, with the expected result of each of the five operations read across.
struct Row {
  const char* path;
  const char* basename;
  const char* dirname;
  const char* extname;
  const char* normalized;
  bool absolute;
};

// As the rows show, "" gives "." for dirname and normalize. Repeated slashes collapse while a
// trailing slash survives normalize ("a/b//" gives "a/b/"), and ".." above the root is dropped
// ("/.." gives "/") but kept in a relative path. extname comes without its dot and is empty for a
// leading-dot name, a trailing dot or "...". A backslash is no separator, so "C:\x\y.txt" is one
// name, and multi-byte names split at '/' like any other.
const Row rows[] = {
    // path            basename     dirname      extname  normalize       absolute
    {"", "", ".", "", ".", false},
    {"/", "", "/", "", "/", true},
    {"//", "", "/", "", "/", true},
    {".", ".", ".", "", ".", false},
    {"./", ".", ".", "", "./", false},
    {"..", "..", ".", "", "..", false},
    {"a", "a", ".", "", "a", false},
    {"/a", "a", "/", "", "/a", true},
    {"//a", "a", "/", "", "/a", true},
    {"a/b", "b", "a", "", "a/b", false},
    {"a/b/", "b", "a", "", "a/b/", false},
    {"a/b//", "b", "a", "", "a/b/", false},
    {"a//b", "b", "a", "", "a/b", false},
    {"a/.", ".", "a", "", "a", false},
    {"a/..", "..", "a", "", ".", false},
    {"a/../", "..", "a", "", "./", false},
    {"a/../..", "..", "a/..", "", "..", false},
    {"../a", "a", "..", "", "../a", false},
    {"/..", "..", "/", "", "/", true},
    {"/a/./b/../c/", "c", "/a/./b/..", "", "/a/c/", true},
    {".bashrc", ".bashrc", ".", "", ".bashrc", false},
    {"dir/.bashrc", ".bashrc", "dir", "", "dir/.bashrc", false},
    {"a.", "a.", ".", "", "a.", false},
    {"...", "...", ".", "", "...", false},
    {"a.tar.gz", "a.tar.gz", ".", "gz", "a.tar.gz", false},
    {"/x/a.b/c", "c", "/x/a.b", "", "/x/a.b/c", true},
    {"a/b.c/", "b.c", "a", "c", "a/b.c/", false},
    {"基因/数据.json", "数据.json", "基因", "json", "基因/数据.json", false},
    {"C:\\x\\y.txt", "C:\\x\\y.txt", ".", "txt", "C:\\x\\y.txt", false},
};

TEST(PathText, EachOperationOverTheTable) {
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("path \"") + row.path + "\"");
    EXPECT_EQ(basename(row.path), row.basename);
    EXPECT_EQ(dirname(row.path), row.dirname);
    EXPECT_EQ(extname(row.path), row.extname);
    EXPECT_EQ(normalize(row.path), row.normalized);
    EXPECT_EQ(is_absolute(row.path), row.absolute);
  }
}

// A suffix comes off only when it ends the name and is shorter than it: ".json" on ".json" leaves
// the name whole, "json" leaves "file.", a suffix in the middle stays, and the trailing slash of
// "file.json/" goes before the suffix is tried.
TEST(PathText, BasenameTakesOffASuffixShorterThanTheName) {
  const struct {
    const char* path;
    const char* suffix;
    const char* name;
  } cases[] = {
      {"/p/file.json", ".json", "file"},         {"/p/file.json", "json", "file."},
      {"/p/file.json.json", ".json", "file.json"}, {"/p/file.json.html", ".json", "file.json.html"},
      {"/p/.json", ".json", ".json"},            {"/p/file.json/", ".json", "file"},
      {"/p/file", "", "file"},                   {"/p/file", "file", "file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " without " + c.suffix);
    EXPECT_EQ(basename(c.path, c.suffix), c.name);
  }
}

// Empty parts are skipped and no parts at all give ".". The joined text is then normalized, so
// "/a" with "../../b" stops at the root as "/b", while "a", "..", "..", "b" keeps one leading
// "..".
TEST(PathText, JoinPutsOneSeparatorBetweenTheNonEmptyPartsAndNormalizes) {
  const struct {
    std::vector<std::string> parts;
    const char* joined;
  } cases[] = {
      {{}, "."},
      {{""}, "."},
      {{"", ""}, "."},
      {{"a"}, "a"},
      {{"", "a"}, "a"},
      {{"a", ""}, "a"},
      {{"a", "b"}, "a/b"},
      {{"a", "", "b"}, "a/b"},
      {{"a/", "b"}, "a/b"},
      {{"a", "/b", "c"}, "a/b/c"},
      {{"/", "a"}, "/a"},
      {{"/a", "b/"}, "/a/b/"},
      {{"a", "b/c", "d"}, "a/b/c/d"},
      {{"a", "..", "..", "b"}, "../b"},
      {{"/a", "../../b"}, "/b"},
      {{"a", "."}, "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.parts));
    EXPECT_EQ(join(c.parts), c.joined);
  }
}

}  // namespace
}  // namespace velkor::path_text
