/*
 * Checks parse_url and resolve_url against tables of inputs. Accepted texts must give a set
 * scheme, host, path and serialized text. Rejected texts must give one exact error message.
 * References must join onto one fixed base. The first test also parses each serialized text again
 * and expects the same record, so what the parser writes is a fixed point of the parser.
 */
#include <gtest/gtest.h>

#include "platform/url/url.hpp"

namespace velkor {
namespace {

// One accepted input and the four fields its record must hold. Host and path are compared as the
// record keeps them, and text is the whole serialized URL with query, fragment, credentials and
// any non-default port.
struct Parsed {
  const char* input;
  const char* scheme;
  const char* host;
  const char* path;
  const char* text;
};

// Default ports vanish from the text and other ports lose leading zeros: :443 on https is dropped,
// while :08443 becomes :8443. Dot segments collapse, including percent-encoded ones in either
// letter case, and .. never climbs above the root, so /../../x gives /x. Schemes with no host,
// such as about or data, keep an empty host and take everything after the colon as path.
const Parsed parsed_cases[] = {
    {"https://eutils.ncbi.nlm.nih.gov/entrez/eutils/esearch.fcgi?db=gene&term=BRCA1", "https",
     "eutils.ncbi.nlm.nih.gov", "/entrez/eutils/esearch.fcgi",
     "https://eutils.ncbi.nlm.nih.gov/entrez/eutils/esearch.fcgi?db=gene&term=BRCA1"},
    {"HTTPS://EUTILS.NCBI.NLM.NIH.GOV/entrez/eutils/x", "https", "eutils.ncbi.nlm.nih.gov", "/entrez/eutils/x",
     "https://eutils.ncbi.nlm.nih.gov/entrez/eutils/x"},
    {"https://example.com", "https", "example.com", "/", "https://example.com/"},
    {"https://example.com./a", "https", "example.com.", "/a", "https://example.com./a"},
    {"https://example.com:443/a", "https", "example.com", "/a", "https://example.com/a"},
    {"https://example.com:08443/a", "https", "example.com", "/a", "https://example.com:8443/a"},
    {"http://example.com:80/", "http", "example.com", "/", "http://example.com/"},
    {"https://user:pw@example.com/a", "https", "example.com", "/a", "https://user:pw@example.com/a"},
    {"https://@example.com/", "https", "example.com", "/", "https://example.com/"},
    {"https://a@b@example.com/", "https", "example.com", "/", "https://a%40b@example.com/"},
    {"https://example.com/a/./b/../c", "https", "example.com", "/a/c", "https://example.com/a/c"},
    {"https://example.com/a/%2e%2E/c/.%2e/d/%2e/", "https", "example.com", "/d/", "https://example.com/d/"},
    {"https://example.com/a/..", "https", "example.com", "/", "https://example.com/"},
    {"https://example.com/../../x", "https", "example.com", "/x", "https://example.com/x"},
    {"https://example.com/a b?c d'#e f", "https", "example.com", "/a%20b", "https://example.com/a%20b?c%20d%27#e%20f"},
    {"https://example.com/\xc3\xa9{}", "https", "example.com", "/%C3%A9%7B%7D", "https://example.com/%C3%A9%7B%7D"},
    {"https:example.com/x", "https", "example.com", "/x", "https://example.com/x"},
    {"https:\\\\example.com\\a\\b?x\\y", "https", "example.com", "/a/b", "https://example.com/a/b?x\\y"},
    {" \x01https://example.com/a\t\nb \x1f", "https", "example.com", "/ab", "https://example.com/ab"},
    {"https://b\xc3\xbc" "cher.de/", "https", "xn--bcher-kva.de", "/", "https://xn--bcher-kva.de/"},
    {"https://\xef\xbc\xa5xample.COM/", "https", "example.com", "/", "https://example.com/"},
    {"https://ex%41mple.com/", "https", "example.com", "/", "https://example.com/"},
    // Hosts as browsers read them (UTS #46 non-transitional, no STD3 rules, no hyphen or
    // length checks): symbols and emoji, a kept sharp s, an ignored soft hyphen.
    {"https://\xf0\x9f\x92\xa9.la/", "https", "xn--ls8h.la", "/", "https://xn--ls8h.la/"},
    {"https://XN--LS8H.la/", "https", "xn--ls8h.la", "/", "https://xn--ls8h.la/"},
    {"https://\xe2\x98\x83.net/", "https", "xn--n3h.net", "/", "https://xn--n3h.net/"},
    {"https://fa\xc3\x9f.de/", "https", "xn--fa-hia.de", "/", "https://xn--fa-hia.de/"},
    {"https://ex\xc2\xad" "ample.com/", "https", "example.com", "/", "https://example.com/"},
    {"https://-x-.ab--c.b\xc3\xbc/", "https", "-x-.ab--c.xn--b-eha", "/", "https://-x-.ab--c.xn--b-eha/"},
    {"https://0x7f.1/", "https", "127.0.0.1", "/", "https://127.0.0.1/"},
    {"https://1.2.3.4./", "https", "1.2.3.4", "/", "https://1.2.3.4/"},
    {"https://[0:0::1]:8080/", "https", "[::1]", "/", "https://[::1]:8080/"},
    {"https://[2001:DB8:0:0:1:0:0:1]/", "https", "[2001:db8::1:0:0:1]", "/", "https://[2001:db8::1:0:0:1]/"},
    {"ws://EXAMPLE.com/x", "ws", "example.com", "/x", "ws://example.com/x"},
    {"file:///tmp/x", "file", "", "/tmp/x", "file:///tmp/x"},
    {"javascript:alert(1)", "javascript", "", "alert(1)", "javascript:alert(1)"},
    {"about:blank", "about", "", "blank", "about:blank"},
    {"Data:text/plain,hi there", "data", "", "text/plain,hi there", "data:text/plain,hi there"},
    {"blob:https://example.com/0a1b", "blob", "", "https://example.com/0a1b", "blob:https://example.com/0a1b"},
    {"mailto:someone@example.com?subject=x", "mailto", "", "someone@example.com",
     "mailto:someone@example.com?subject=x"},
    {"foo://Host/a/../b", "foo", "Host", "/b", "foo://Host/b"},
    {"foo://user@Host:99/a", "foo", "Host", "/a", "foo://user@Host:99/a"},
};

TEST(ParseUrl, GivesTheRecordThatIsSent) {
  for (const auto& c : parsed_cases) {
    SCOPED_TRACE(c.input);
    auto url = parse_url(c.input);
    // ASSERT rather than EXPECT, because the field checks below dereference url and need it to
    // hold a value.
    ASSERT_TRUE(url.ok()) << url.error();
    EXPECT_EQ(url->scheme, c.scheme);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->path, c.path);
    EXPECT_EQ(url->text, c.text);
    // Parsing what is sent changes nothing.
    auto again = parse_url(url->text);
    // The round trip compares text, host and path; the scheme needs no check of its own, since
    // equal texts begin with the same scheme.
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(again->text, url->text);
    EXPECT_EQ(again->host, url->host);
    EXPECT_EQ(again->path, url->path);
  }
}

// Each rejected input is paired with the exact error string, compared verbatim, so rewording a
// message in the parser breaks this table. Anything lacking a scheme is reported as relative with
// no base, including blank text and a digit before the scheme. The %25 and %00 cases show that the
// host is percent-decoded before its characters are judged.
TEST(ParseUrl, NamesWhyATextIsNoUrl) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "relative URL without a base"},
      {"   ", "relative URL without a base"},
      {"/entrez/eutils/", "relative URL without a base"},
      {"eutils.ncbi.nlm.nih.gov/entrez/eutils/", "relative URL without a base"},
      {"//eutils.ncbi.nlm.nih.gov/entrez/eutils/", "relative URL without a base"},
      {"1http://example.com/", "relative URL without a base"},
      {"not a url", "relative URL without a base"},
      {"https://", "empty host"},
      {"https:///", "empty host"},
      {"https://:443/", "empty host"},
      {"https://user@/", "empty host"},
      {"https://example.com:99999/", "invalid port number"},
      {"https://example.com:8a/", "invalid port number"},
      {"https://example.com:1:2/", "invalid port number"},
      {"https://[::1/", "invalid IPv6 address"},
      {"https://[::g]/", "invalid IPv6 address"},
      {"https://[::1]x/", "invalid IPv6 address"},
      {"https://[fe80::1%25eth0]/", "invalid IPv6 address"},
      {"https://1.2.3.256/", "invalid IPv4 address"},
      {"https://1.2.3.4.5/", "invalid IPv4 address"},
      {"https://example.08/", "invalid IPv4 address"},
      {"https://exa mple.com/", "invalid domain character"},
      {"https://a<b.com/", "invalid domain character"},
      {"https://a%25b.com/", "invalid domain character"},
      {"https://a%00b.com/", "invalid domain character"},
      {"https://a*b.com/", "invalid domain character"},
      {"https://xn--a.com/", "invalid international domain name"},
      {"https://\xff.com/", "invalid international domain name"},
      {"https://a\xe2\x80\x8d" "b.com/", "invalid international domain name"},
      {"https://0\xc3\xa0.\xd7\x90/", "invalid international domain name"},
      {"https://xn--.com/", "invalid international domain name"},
  };
  for (const auto& [input, error] : cases) {
    SCOPED_TRACE(input);
    auto url = parse_url(input);
    // The streamed url->text is evaluated only when this assertion fails, that is when parsing
    // succeeded, so the dereference always has a value there.
    ASSERT_FALSE(url.ok()) << url->text;
    EXPECT_EQ(url.error(), error);
  }
}

// One base carries credentials, a non-default port, a query and a fragment, so each case shows
// what survives a join. A relative path replaces the last segment, and a backslash acts as a
// slash. A scheme-relative reference drops the credentials and port. A query-only reference keeps
// the path, a fragment-only one keeps the query, and an empty reference drops only the fragment.
TEST(ResolveUrl, JoinsReferencesAsBrowsersDo) {
  auto base = parse_url("https://user:pw@example.com:8443/a/b/c?q#f");
  ASSERT_TRUE(base.ok());
  const std::pair<const char*, const char*> cases[] = {
      {"d", "https://user:pw@example.com:8443/a/b/d"},
      {"../d", "https://user:pw@example.com:8443/a/d"},
      {"/d?x", "https://user:pw@example.com:8443/d?x"},
      {"\\d", "https://user:pw@example.com:8443/d"},
      {"//other.test/p", "https://other.test/p"},
      {"?z", "https://user:pw@example.com:8443/a/b/c?z"},
      {"#g", "https://user:pw@example.com:8443/a/b/c?q#g"},
      {"", "https://user:pw@example.com:8443/a/b/c?q"},
      {"HTTP://Other.test", "http://other.test/"},
      {"ftp://other.test/file", "ftp://other.test/file"},
  };
  for (const auto& [reference, expected] : cases) {
    SCOPED_TRACE(reference);
    auto url = resolve_url(*base, reference);
    ASSERT_TRUE(url.ok()) << url.error();
    EXPECT_EQ(url->text, expected);
  }
  // A bad absolute reference fails with the same message parse_url gives, so the base does not
  // mask host errors.
  EXPECT_EQ(resolve_url(*base, "https://exa mple.test/").error(), "invalid domain character");
}

}  // namespace
}  // namespace velkor
