/*
 * Checks the built-in page store, the mapping from addresses to page keys, page serving and its
 * fallbacks, and that splash, user agent and `app_version` show one version. It also tests
 * semantic version parsing and the conversion of icon bitmaps to pixels. `ui_file` reads a page
 * from the source tree and fills in the version placeholder, giving the text the store should
 * return after decompression.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "config/app_context.hpp"
#include "config/constants.hpp"
#include "config/page_store.hpp"

namespace velkor {
namespace {

std::string ui_file(const char* name) {
  // Read in binary, so the bytes compare exactly with the decompressed page.
  std::ifstream in(std::string(VELKOR_SOURCE_DIR) + "/ui/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string page = text.str();
  // 16 is the length of "@VELKOR_VERSION@". Each pass searches from the start, replacing
  // occurrences until none is left.
  for (size_t at; (at = page.find("@VELKOR_VERSION@")) != std::string::npos;)
    page.replace(at, 16, VELKOR_TEST_VERSION);
  return page;
}

TEST(PageStore, EachLookupDecompressesTheWholePageAfresh) {
  PageStore store(builtin_pages());
  for (const char* name : {"splash.html", "update.html"}) {
    SCOPED_TRACE(name);
    auto first = store.lookup(std::string("/") + name);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, ui_file(name));
    // A second lookup must return an equal result; only equality of values is checked.
    EXPECT_EQ(store.lookup(std::string("/") + name), first);
  }
  // Keys must start with "/" and match exactly, including case and extension. The empty key and
  // "/" are absent.
  for (const char* key : {"splash.html", "/SPLASH.html", "/splash.htm", "", "/"})
    EXPECT_FALSE(store.lookup(key)) << key;
}

TEST(PageStore, AStreamThatDoesNotDecompressCountsAsAbsent) {
  // A stream that fails to decompress makes `lookup` return nothing rather than fail.
  static const unsigned char garbage[] = {0xff, 0xff, 0xff, 0x00, 0x12};
  PageStore store({{"/broken.html", garbage}});
  EXPECT_FALSE(store.lookup("/broken.html"));
}

TEST(PageStore, AddressesBecomeKeys) {
  // Query and fragment are dropped; backslashes become slashes; repeated and trailing slashes
  // collapse; percent escapes are decoded, even an escaped slash; dot segments are kept. Each
  // invalid UTF-8 byte becomes U+FFFD. Another host or scheme, or an empty path, maps to
  // /index.html.
  const std::pair<const char*, const char*> cases[] = {
      {"velkor://localhost/splash.html", "/splash.html"},
      {"velkor://localhost/splash.html?x=1#top", "/splash.html"},
      {"velkor://localhost/splash.html/", "/splash.html"},
      {"velkor://localhost/sp%6Cash.html", "/splash.html"},
      {"velkor://localhost/a\\b", "/a/b"},
      {"velkor://localhost/./x/../y", "/./x/../y"},
      {"velkor://localhost//splash.html", "/splash.html"},
      {"velkor://localhost/%2Fsplash.html", "/splash.html"},
      {"velkor://localhost/a//b\\\\c/", "/a/b/c"},
      {"velkor://localhost//", "/"},
      {"velkor://localhost/caf%C3%A9", "/caf\xc3\xa9"},
      {"velkor://localhost/%ff%C3", "/\xef\xbf\xbd\xef\xbf\xbd"},
      {"velkor://localhost.other/splash.html", "/index.html"},
      {"velkor://localhost/", "/index.html"},
      {"velkor://localhost", "/index.html"},
      {"https://gene.tamsel.example/splash.html", "/index.html"},
  };
  for (const auto& [address, key] : cases) EXPECT_EQ(page_key_for(address), key) << address;
}

TEST(PageStore, ServesPagesWithFallbacksAndA500Otherwise) {
  PageStore store(builtin_pages());
  const struct {
    const char* address;
    int status;
  } cases[] = {
      {"velkor://localhost/splash.html", 200}, {"velkor://localhost/splash.html?v=2", 200},
      {"velkor://localhost/splash.html#a", 200}, {"velkor://localhost/splash", 200},
      {"velkor://localhost/splash/", 200},     {"velkor://localhost/update.html", 200},
      {"velkor://localhost/", 500},            {"velkor://localhost/index.html", 500},
      {"velkor://localhost/missing.html", 500}, {"velkor://localhost/%ff%fe", 500},
      {"velkor://localhost//splash.html", 200}, {"velkor://localhost//", 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    LocalResponse response = serve_local_page(store, c.address);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.content_type, c.status == 200 ? "text/html" : "text/plain");
    if (c.status == 500) {
      // A 500's plain-text body names the key that was looked up.
      EXPECT_NE(response.body.find(page_key_for(c.address)), std::string::npos);
    }
  }
  EXPECT_EQ(serve_local_page(store, "velkor://localhost/splash").body, ui_file("splash.html"));
}

// The project version is written once; what shows or sends a version follows it.
TEST(Version, TheSplashTheRunningVersionAndTheUserAgentShowOneVersion) {
  EXPECT_EQ(app_version, VELKOR_TEST_VERSION);
  EXPECT_EQ(user_agent, "VELKOR-Desktop/" + std::string(app_version));
  auto splash = PageStore(builtin_pages()).lookup("/splash.html");
  ASSERT_TRUE(splash);
  // The splash page shows the version as "v" followed by `app_version` inside a div.
  EXPECT_NE(splash->find(">v" + std::string(app_version) + "</div>"), std::string::npos);
}

TEST(SemanticVersion, Parses) {
  EXPECT_EQ(*parse_semantic_version("1.2.6"), (SemanticVersion{1, 2, 6, "", ""}));
  EXPECT_EQ(*parse_semantic_version("0.0.0-rc.1+b.7"), (SemanticVersion{0, 0, 0, "rc.1", "b.7"}));
  // Rejected: two or four parts, a leading zero, a non-numeric part, an empty pre-release, a
  // numeric pre-release with a leading zero, a "v" prefix, and an empty part.
  for (const char* bad : {"", "1.2", "1.2.6.0", "01.2.6", "1.2.x", "1.2.6-", "1.2.6-01", "v1.2.6", "1..6"})
    EXPECT_FALSE(parse_semantic_version(bad).ok()) << bad;
}

TEST(IconPixels, MaskGivesTransparencyOnlyWhenEveryAlphaIsZero) {
  // Two pixels, B G R A.
  const std::vector<std::uint8_t> mask = {0, 0, 0, 0, 255, 255, 255, 0};
  // Every image alpha is 0, so the mask decides. A mask pixel of 0 gives alpha 255, one of 255
  // gives alpha 0, and B and R swap to give R G B A.
  EXPECT_EQ(icon_pixels_from_bitmaps({1, 2, 3, 0, 4, 5, 6, 0}, mask),
            (std::vector<std::uint8_t>{3, 2, 1, 255, 6, 5, 4, 0}));
  // One image alpha is nonzero (9), so the image's own alphas are kept and the mask is ignored.
  EXPECT_EQ(icon_pixels_from_bitmaps({1, 2, 3, 0, 4, 5, 6, 9}, mask),
            (std::vector<std::uint8_t>{3, 2, 1, 0, 6, 5, 4, 9}));
  // A short mask covers only the pixels both buffers hold.
  EXPECT_EQ(icon_pixels_from_bitmaps({1, 2, 3, 0, 4, 5, 6, 0}, std::span(mask).first(4)),
            (std::vector<std::uint8_t>{3, 2, 1, 255, 6, 5, 4, 0}));
}

}  // namespace
}  // namespace velkor
