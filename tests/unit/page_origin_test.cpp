/*
 * Checks, row by row, which page URLs the page API accepts and with which origin, then that a
 * caller is accepted only when the view's URL and the document's URL agree. A nullopt in a row
 * means refused, and SCOPED_TRACE tags any failure with the row it came from.
 */
#include <gtest/gtest.h>

#include "platform/page_origin.hpp"

namespace velkor {
namespace {

TEST(PageApiOrigin, LocalPagesAndHttpsPagesOfTheTwoHostsOnTheDefaultPort) {
  const std::pair<const char*, std::optional<Origin>> cases[] = {
      {"velkor://localhost/update.html", Origin::Local},
      {"velkor://localhost/splash.html?x#y", Origin::Local},
      {"https://gene.tamsel.example/", Origin::Remote},
      {"https://gene.tamsel.example/api/?q=1#top", Origin::Remote},
      {"https://GENE.tamsel.example/x", Origin::Remote},
      {"https://gene.tamsel.example:443/x", Origin::Remote},
      {"https://tamsel.example/", Origin::Remote},
      {"http://gene.tamsel.example/", std::nullopt},
      {"http://tamsel.example/", std::nullopt},
      {"https://gene.tamsel.example:8443/", std::nullopt},
      {"https://tamsel.example:80/", std::nullopt},
      {"https://user@gene.tamsel.example/", std::nullopt},
      {"https://www.tamsel.example/", std::nullopt},
      {"https://gene.tamsel.example.evil.test/", std::nullopt},
      {"https://gene.tamsel.example./", std::nullopt},
      {"velkor://localhostx/update.html", std::nullopt},
      {"velkor://other/update.html", std::nullopt},
      {"data:text/html,<p>x", std::nullopt},
      {"file:///etc/hostname", std::nullopt},
      {"about:blank", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [url, origin] : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(page_api_origin(url), origin);
  }
}

// View and document may differ only after '#': "#one" against "#two" passes, while a different
// path or an added "?x" is refused.
TEST(CallingPage, TheDocumentAndTheViewMustAgreeAndGetTheApi) {
  const struct {
    const char* view;
    const char* document;
    std::optional<Origin> origin;
  } cases[] = {
      {"https://gene.tamsel.example/a", "https://gene.tamsel.example/a", Origin::Remote},
      {"https://gene.tamsel.example/a#one", "https://gene.tamsel.example/a#two", Origin::Remote},
      {"velkor://localhost/update.html", "velkor://localhost/update.html", Origin::Local},
      // The site still runs while the view already names a local page it is leaving for.
      {"velkor://localhost/update.html", "https://gene.tamsel.example/a", std::nullopt},
      {"https://gene.tamsel.example/a", "velkor://localhost/update.html", std::nullopt},
      {"https://gene.tamsel.example/b", "https://gene.tamsel.example/a", std::nullopt},
      {"https://gene.tamsel.example/a?x", "https://gene.tamsel.example/a", std::nullopt},
      {"http://gene.tamsel.example/a", "http://gene.tamsel.example/a", std::nullopt},
      {"", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.view) + " / " + c.document);
    const std::optional<CallerPage> caller = calling_page(c.view, c.document);
    // ASSERT ends the test at the first mismatch, so the dereference of c.origin below runs only
    // when a value is expected.
    ASSERT_EQ(caller.has_value(), c.origin.has_value());
    if (caller) {
      EXPECT_EQ(caller->origin, *c.origin);
      // The result carries the document's URL, fragment included, not the view's.
      EXPECT_EQ(caller->url, c.document);
    }
  }
}

}  // namespace
}  // namespace velkor
