/*
 * Tests load_failed_page, the Chinese HTML page the main window shows when a load fails. It checks
 * the reason text for each failure kind, the address and detail escaped into the page, and a retry
 * link that falls back to the site's home page for anything that is no web address. It also checks
 * a content policy that allows no script, that only the main window's description gets the
 * handler, and html_escape.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_shell.hpp"
#include "shell/load_failed_page.hpp"
#include "shell/windows.hpp"
#include "util/text.hpp"
#include "wiring/setup.hpp"

namespace velkor {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Kind = LoadFailure::Kind;

TEST(LoadFailedPage, SaysWhatFailedInChinese) {
  const struct {
    Kind kind;
    const char* reason;
  } cases[] = {
      {Kind::HostNotFound, "找不到服务器"},          {Kind::ConnectionFailed, "无法连接到服务器"},
      {Kind::TimedOut, "连接服务器超时"},            {Kind::SecureConnection, "无法与服务器建立安全连接"},
      {Kind::Other, "页面加载失败"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    const std::string page = load_failed_page({c.kind, "https://gene.tamsel.example/", "detail"});
    EXPECT_THAT(page, HasSubstr("<html lang=\"zh-CN\">"));
    EXPECT_THAT(page, HasSubstr("无法打开页面"));
    EXPECT_THAT(page, HasSubstr(c.reason));
    EXPECT_THAT(page, HasSubstr(">重试</a>"));
    // No "{{" may remain, so every placeholder in the page template was filled.
    EXPECT_THAT(page, Not(HasSubstr("{{")));
  }
}

TEST(LoadFailedPage, ShowsTheAddressAndDetailAndRetriesTheAddress) {
  const std::string page = load_failed_page(
      {Kind::HostNotFound, "https://gene.tamsel.example/?mode=gene",
       "Error resolving \xe2\x80\x9cgene.tamsel.example\xe2\x80\x9d: Name or service not known"});
  EXPECT_THAT(page, HasSubstr("<dd>https://gene.tamsel.example/?mode=gene</dd>"));
  // Text without markup characters passes through unchanged, including its non-ASCII quote bytes.
  EXPECT_THAT(page, HasSubstr("<dd>Error resolving \xe2\x80\x9cgene.tamsel.example\xe2\x80\x9d: Name or service not known</dd>"));
  EXPECT_THAT(page, HasSubstr("href=\"https://gene.tamsel.example/?mode=gene\""));
}

// The address and the detail come from outside; neither may become markup, and the page
// runs no script of any kind.
TEST(LoadFailedPage, KeepsOutsideTextOutOfTheMarkup) {
  const std::string page = load_failed_page(
      {Kind::Other, "https://gene.tamsel.example/\"><script>alert(1)</script>?a=1&b='2'",
       "<img src=x onerror=alert(1)> \xff"});
  EXPECT_THAT(page, Not(HasSubstr("<script")));
  EXPECT_THAT(page, Not(HasSubstr("<img")));
  // The detail is escaped, and its trailing byte that is not valid UTF-8 comes out replaced, as
  // the expected text shows.
  EXPECT_THAT(page, HasSubstr("&lt;img src=x onerror=alert(1)&gt; \xef\xbf\xbd"));
  // The page's policy blocks every source, scripts included, and allows only inline style.
  EXPECT_THAT(page, HasSubstr("content=\"default-src 'none'; style-src 'unsafe-inline'\""));
}

TEST(LoadFailedPage, RetriesTheSiteWhenTheAddressIsNoWebAddress) {
  // An empty address, about:, file:, javascript: and text that is no address at all each fall back
  // to the site's home address.
  for (const char* address : {"", "about:blank", "file:///etc/passwd", "javascript:alert(1)", "not a url"}) {
    SCOPED_TRACE(address);
    EXPECT_THAT(load_failed_page({Kind::Other, address, ""}), HasSubstr("href=\"https://gene.tamsel.example\""));
  }
}

TEST(LoadFailedPage, IsTheMainWindowsOnly) {
  testing::FakeShell shell;
  // nullopt means setup succeeded, so the window descriptions below exist.
  ASSERT_EQ(setup_windows_and_menu(shell), std::nullopt);
  EXPECT_FALSE(shell.windows.at("splash").desc.on_load_failed);
  const auto& on_failed = shell.windows.at("main").desc.on_load_failed;
  ASSERT_TRUE(on_failed);
  EXPECT_THAT(on_failed({Kind::TimedOut, "https://gene.tamsel.example/", ""}), HasSubstr("连接服务器超时"));
}

TEST(HtmlEscape, ReplacesTheFiveMarkupCharacters) {
  // The apostrophe becomes &#39;. Non-ASCII text and an empty string pass through unchanged.
  EXPECT_EQ(html_escape("a&b<c>d\"e'f 基因"), "a&amp;b&lt;c&gt;d&quot;e&#39;f 基因");
  EXPECT_EQ(html_escape(""), "");
}

}  // namespace
}  // namespace velkor
