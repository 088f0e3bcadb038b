/*
 * Checks status_text against a table of codes. Each known code gives its number followed by the
 * standard phrase. Codes with no phrase give the number followed by "<unknown status code>",
 * including gaps inside used ranges, such as 209 and 306, and 999.
 */
#include <gtest/gtest.h>

#include "platform/http/client.hpp"

namespace velkor::http {
namespace {

TEST(StatusText, GivesTheStandardPhraseOrSaysItIsUnknown) {
  const std::pair<int, const char*> cases[] = {
      {100, "100 Continue"},
      {103, "103 Early Hints"},
      {200, "200 OK"},
      {203, "203 Non Authoritative Information"},
      {226, "226 IM Used"},
      {304, "304 Not Modified"},
      {308, "308 Permanent Redirect"},
      {404, "404 Not Found"},
      {418, "418 I'm a teapot"},
      {425, "425 Too Early"},
      {429, "429 Too Many Requests"},
      {451, "451 Unavailable For Legal Reasons"},
      {500, "500 Internal Server Error"},
      {511, "511 Network Authentication Required"},
      {209, "209 <unknown status code>"},
      {299, "299 <unknown status code>"},
      {306, "306 <unknown status code>"},
      {420, "420 <unknown status code>"},
      {509, "509 <unknown status code>"},
      {599, "599 <unknown status code>"},
      {999, "999 <unknown status code>"},
  };
  for (const auto& [code, text] : cases) {
    // Tags any failure with the code under test, so a mismatch names its row of the table.
    SCOPED_TRACE(code);
    EXPECT_EQ(status_text(code), text);
  }
}

}  // namespace
}  // namespace velkor::http
