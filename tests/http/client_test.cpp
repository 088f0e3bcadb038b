#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <thread>

#include "config/constants.hpp"
#include "platform/http/client.hpp"
#include "support/server_test.hpp"
#include "support/test_pki.hpp"
#include "updater/http_client.hpp"

namespace velkor::http {
namespace {

using namespace std::chrono_literals;
using Headers = std::multimap<std::string, std::string>;

class ClientTest : public testkit::ServerTest {
 protected:
  static Client client(std::chrono::milliseconds deadline = 10s) {
    return Client::build({"velkor-test/1", deadline, server_->overrides()}).value();
  }
  static Expected<Response> get(const std::string& path, std::chrono::milliseconds deadline = 10s) {
    const Client c = client(deadline);
    return c.send(c.get(server_->url(path)));
  }
  static std::string host_header() { return "eutils.ncbi.nlm.nih.gov:" + std::to_string(server_->port()); }
};

TEST_F(ClientTest, SendsOnlyItsDefaultHeadersAndThoseAskedFor) {
  const Headers defaults = {{"Accept", "*/*"}, {"Host", host_header()}, {"User-Agent", "velkor-test/1"}};
  Headers no_store = defaults;
  no_store.emplace("Cache-Control", "no-store");
  for (const bool ask_no_store : {false, true}) {
    SCOPED_TRACE(ask_no_store ? "with no-store" : "plain");
    server_->forget_requests();
    const Client c = client();
    Request request = c.get(server_->url("/entrez/eutils/text"));
    auto response = c.send(ask_no_store ? with_no_store(std::move(request)) : std::move(request));
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->read_up_to(100).value(), "hello");
    const auto seen = server_->requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].headers, ask_no_store ? no_store : defaults);
  }
}

TEST_F(ClientTest, OpensAFreshConnectionForEveryRequest) {
  const Client c = client();
  for (int i = 0; i < 2; ++i) {
    auto response = c.send(c.get(server_->url("/entrez/eutils/text")));
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->read_up_to(100).value(), "hello");
  }
  const auto seen = server_->requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_NE(seen[0].remote_port, seen[1].remote_port);
}

TEST_F(ClientTest, GivesTheStatusWithItsStandardPhraseAndAStatedLength) {
  struct Case {
    const char* path;
    const char* status;
    std::optional<std::uint64_t> length;
  };
  const Case cases[] = {
      {"/entrez/eutils/text", "200 OK", 5},
      {"/entrez/eutils/empty", "200 OK", 0},
      {"/entrez/eutils/size/1000000", "200 OK", 1000000},
      {"/entrez/eutils/pieces", "200 OK", std::nullopt},
      {"/entrez/eutils/status/204", "204 No Content", 0},
      {"/entrez/eutils/status/299", "299 <unknown status code>", 11},
      {"/entrez/eutils/status/404", "404 Not Found", 11},
      {"/entrez/eutils/status/429", "429 Too Many Requests", 11},
      {"/entrez/eutils/status/599", "599 <unknown status code>", 11},
      {"/entrez/eutils/status/301", "301 Moved Permanently", 11},  // without a Location
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto response = get(c.path);
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->status_text(), c.status);
    EXPECT_EQ(response->content_length(), c.length);
  }
}

TEST_F(ClientTest, StreamsTheBodyPieceByPiece) {
  // A body far larger than what the client keeps unread, and a reader that comes late as on a
  // busy machine, when all the server could send is waiting: it still comes in pieces.
  constexpr std::size_t size = 4 << 20;
  auto response = get("/entrez/eutils/size/" + std::to_string(size));
  ASSERT_TRUE(response.ok()) << response.error();
  std::this_thread::sleep_for(200ms);
  std::string body;
  int pieces = 0;
  for (;;) {
    auto chunk = response->next_chunk_view();
    ASSERT_TRUE(chunk.ok()) << chunk.error();
    if (chunk->empty()) break;
    body += *chunk;
    ++pieces;
  }
  EXPECT_EQ(body, std::string(size, 'a'));
  EXPECT_GT(pieces, 1);
  // The end stays the end.
  EXPECT_EQ(response->next_chunk_view().value(), "");
}

TEST_F(ClientTest, FollowsRedirectsToTheirEnd) {
  struct Case {
    const char* path;
    std::string final_url;
    int status;
  };
  const Case cases[] = {
      {"/entrez/eutils/redirect/10", server_->url("/entrez/eutils/redirect/0"), 200},
      {"/entrez/eutils/redirect-to/see-other", server_->url("/entrez/eutils/text"), 200},
      {"/entrez/eutils/redirect-to/elsewhere", server_->url("/landing", testkit::other_host), 200},
      // Not redirects to follow: a 304, and a Location that is no URL.
      {"/entrez/eutils/not-modified", server_->url("/entrez/eutils/not-modified"), 304},
      {"/entrez/eutils/redirect-to/bad", server_->url("/entrez/eutils/redirect-to/bad"), 302},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto response = get(c.path);
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->status(), c.status);
    EXPECT_EQ(response->url().text, c.final_url);
  }
}

TEST_F(ClientTest, RefusesAnEleventhRedirectAndRedirectsToOtherSchemes) {
  const std::pair<const char*, const char*> cases[] = {
      {"/entrez/eutils/redirect/11", "/entrez/eutils/redirect/1"},
      {"/entrez/eutils/redirect-to/ftp", "/entrez/eutils/redirect-to/ftp"},
  };
  for (const auto& [path, last_requested] : cases) {
    SCOPED_TRACE(path);
    auto response = get(path);
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(response.error(), "error following redirect for url (" + server_->url(last_requested) + ")");
  }
}

TEST_F(ClientTest, DeadlineBeforeTheHeadFailsTheSending) {
  auto response = get("/entrez/eutils/stall-head", 1s);
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(response.error(), "error sending request for url (" + server_->url("/entrez/eutils/stall-head") + ")");
}

TEST_F(ClientTest, DeadlineOrBreakWhileReadingFailsTheBody) {
  for (const char* path : {"/entrez/eutils/stall-body", "/entrez/eutils/broken"}) {
    SCOPED_TRACE(path);
    auto response = get(path, 1s);
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->status(), 200);
    auto body = response->read_up_to(std::size_t{1} << 20);
    ASSERT_FALSE(body.ok());
    EXPECT_EQ(body.error(), "error decoding response body");
  }
}

TEST_F(ClientTest, ReadsABodyUpToALimit) {
  constexpr std::size_t pieces = 3 * 64 * 1024;  // sent without a stated length
  struct Case {
    const char* path;
    std::size_t limit;
    std::optional<std::size_t> size;  // nothing: longer than the limit
  };
  const Case cases[] = {
      {"/entrez/eutils/size/1000", 1000, 1000},
      {"/entrez/eutils/size/1000", 999, std::nullopt},
      {"/entrez/eutils/pieces", pieces, pieces},
      {"/entrez/eutils/pieces", pieces - 1, std::nullopt},
      {"/entrez/eutils/empty", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " up to " + std::to_string(c.limit));
    auto response = get(c.path);
    ASSERT_TRUE(response.ok()) << response.error();
    auto body = response->read_up_to(c.limit);
    ASSERT_TRUE(body.ok()) << body.error();
    ASSERT_EQ(body->has_value(), c.size.has_value());
    if (c.size) {
      EXPECT_EQ((*body)->size(), *c.size);
    }
  }
  auto broken = get("/entrez/eutils/broken");
  ASSERT_TRUE(broken.ok()) << broken.error();
  auto body = broken->read_up_to(1000);
  ASSERT_FALSE(body.ok());
  EXPECT_EQ(body.error(), "error decoding response body");
}

TEST_F(ClientTest, ConnectionFailuresNameTheAddressWithoutCredentials) {
  const int port = testkit::closed_port();
  const std::string resolve = "eutils.ncbi.nlm.nih.gov:" + std::to_string(port) + ":127.0.0.1";
  struct Case {
    const char* what;
    Overrides overrides;
    std::string url;
    std::string shown;
  };
  const Case cases[] = {
      {"nothing listens", {testkit::test_pki().ca_file, {resolve}},
       "https://user:secret@eutils.ncbi.nlm.nih.gov:" + std::to_string(port) + "/entrez/eutils/x?id=1",
       "https://eutils.ncbi.nlm.nih.gov:" + std::to_string(port) + "/entrez/eutils/x?id=1"},
      {"certificate not trusted by the system", {"", server_->overrides().resolve},
       server_->url("/entrez/eutils/text"), server_->url("/entrez/eutils/text")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Client plain = Client::build({"velkor-test/1", 10s, c.overrides}).value();
    auto response = plain.send(plain.get(c.url));
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(response.error(), "error sending request for url (" + c.shown + ")");
  }
}

TEST(ClientBuild, RefusesOptionsThatCannotWork) {
  const std::pair<const char*, ClientOptions> cases[] = {
      {"line break in the user agent", {"agent\r\nX-Injected: 1", 8s, {}}},
      {"no time at all", {"agent", 0s, {}}},
      {"missing authority file", {"agent", 8s, {"/nonexistent/ca.pem", {}}}},
  };
  for (const auto& [what, options] : cases) {
    SCOPED_TRACE(what);
    auto client = Client::build(options);
    ASSERT_FALSE(client.ok());
    EXPECT_EQ(client.error(), "builder error");
  }
}

TEST(ClientBuild, ReportsABadRequestWhenItIsSent) {
  const Client client = Client::build({"agent", 8s, {}}).value();
  const std::pair<Request, const char*> cases[] = {
      {client.get("no url at all"), "builder error"},
      {with_no_store(client.get("no url at all")), "builder error"},
      {client.get("ftp://example.com/file"), "builder error for url (ftp://example.com/file)"},
  };
  for (const auto& [request, error] : cases) {
    SCOPED_TRACE(error);
    auto response = client.send(request);
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(response.error(), error);
  }
}

TEST_F(ClientTest, UpdaterClientHasItsOwnAgentAndDeadline) {
  auto client = make_http_client(server_->overrides());
  ASSERT_TRUE(client.ok()) << client.error();
  EXPECT_EQ(client->options().user_agent, user_agent);
  EXPECT_EQ(client->options().deadline, 8s);
  EXPECT_TRUE(make_http_client()->options().overrides.resolve.empty());
  auto response = client->send(with_no_store(client->get(server_->url("/entrez/eutils/text"))));
  ASSERT_TRUE(response.ok()) << response.error();
  const auto seen = server_->requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].headers, (Headers{{"Accept", "*/*"},
                                      {"Cache-Control", "no-store"},
                                      {"Host", host_header()},
                                      {"User-Agent", std::string(user_agent)}}));
}

}  // namespace
}  // namespace velkor::http
