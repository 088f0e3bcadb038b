/*
 * Tests navigation_keeps and navigation_filter. A window keeps addresses on the site's own host or
 * its parent domain, whatever the port, letter case or user information, and non-web schemes. Any
 * other http or https address is refused and opened in the system browser instead. A trailing dot,
 * a subdomain or a suffixed host counts as another host.
 */
#include <gtest/gtest.h>

#include "fake_shell.hpp"
#include "shell/navigation.hpp"

namespace velkor {
namespace {

using testing::FakeShell;

TEST(NavigationFilter, KeepsTheMakersHostsAndSendsOtherWebAddressesOut) {
  const struct {
    const char* address;
    bool allowed;
  } cases[] = {
      {"https://gene.tamsel.example/", true},
      {"https://gene.tamsel.example:8443/x", true},
      {"https://GENE.Tamsel.EXAMPLE/?mode=gene", true},
      {"http://gene.tamsel.example/", true},
      {"https://tamsel.example/", true},
      {"wss://gene.tamsel.example/", true},
      {"https://user:pw@gene.tamsel.example/", true},
      {"https://www.tamsel.example/", false},
      {"https://api.gene.tamsel.example/", false},
      {"https://gene.tamsel.example./", false},
      {"https://gene.tamsel.example.evil.test/", false},
      {"https://xgene.tamsel.example/", false},
      {"https://tamsel.example.com/", false},
      {"https://xn--ls8h.la/", false},
      {"https://\xf0\x9f\x92\xa9.la/", false},
      {"https://gene.tamsel.exam\xc2\xadple/", true},
      {"http://example.org/", false},
      {"https://user@example.org/p?q#f", false},
      {"about:blank", true},
      {"data:text/html,hi", true},
      {"blob:https://example.org/1234", true},
      {"javascript:void(0)", true},
      {"ws://example.org/", true},
      {"ftp://example.org/", true},
      {"mailto:someone@example.org", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    // Every case must parse. The opened text is parse_url's normalized form, not the input string.
    auto url = parse_url(c.address);
    ASSERT_TRUE(url.ok()) << url.error();
    FakeShell shell;
    EXPECT_EQ(navigation_keeps(*url), c.allowed);
    // The filter gives the same answer as navigation_keeps and, only on refusal, opens the address
    // in the system browser.
    EXPECT_EQ(navigation_filter(shell, *url), c.allowed);
    if (c.allowed)
      EXPECT_TRUE(shell.opened.empty());
    else
      EXPECT_EQ(shell.opened, std::vector<std::string>{url->text});
  }
}

TEST(NavigationFilter, TheOpenedTextKeepsUserInformation) {
  FakeShell shell;
  navigation_filter(shell, *parse_url("https://user@Example.org/p?q#f"));
  // The host is lowercased while the user information, path, query and fragment are kept.
  EXPECT_EQ(shell.opened, std::vector<std::string>{"https://user@example.org/p?q#f"});
}

}  // namespace
}  // namespace velkor
