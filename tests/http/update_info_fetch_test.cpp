// The fetch of the update information against a local HTTPS server standing in for
// the service, with the updater's own client; the deadline's cases shorten its 8 s.
#include <gtest/gtest.h>

#include <map>

#include "config/constants.hpp"
#include "support/https_server.hpp"
#include "updater/update_info.hpp"

namespace velkor {
namespace {

using namespace std::chrono_literals;
using testkit::HttpsServer;

// Longer than the program's deadline; the server stops waiting at once when it shuts down.
constexpr auto past_deadline = 10s;
// The deadline's own cases give the client a shorter one, long enough for a busy machine to
// deliver a response head, and stall past it but within the program's 8 s: a fetch that kept
// the program's deadline would get the whole document.
constexpr auto short_deadline = 2s;
// How long the stalling routes wait: longer than short_deadline but shorter than the program's 8
// s.
constexpr auto stall = 5s;

// The reference document; the success test expects its version, its file size and its notes with
// the surrounding space and newline trimmed.
const std::string document = R"({"data":{"version":"1.3.0","fileSize":2048,"releaseNotes":" 修复问题\n"}})";

// A document of exactly `size` bytes: valid JSON padded with spaces.
std::string document_of_size(std::size_t size) { return document + std::string(size - document.size(), ' '); }

// A valid document larger than the limit, so only the limit refuses it.
std::string oversized_document() {
  // The pad alone is update_info_body_limit bytes, so the JSON around it puts the whole document
  // over the limit.
  return R"({"data":{"version":"1.3.0","pad":")" + std::string(update_info_body_limit, 'a') + "\"}}";
}

void install_routes(HttpsServer& server, httplib::Server& routes) {
  // Static, so it is built once and outlives the handlers that read it; a name absent from it
  // makes at() throw.
  static const std::map<std::string, std::pair<int, std::string>> bodies = {
      {"ok", {200, document}},
      {"created", {201, document}},
      {"html", {200, "<!DOCTYPE html><html><body>维护中</body></html>"}},
      {"bom", {200, "\xef\xbb\xbf" + document}},
      {"trailing", {200, document + "\n<!-- cached -->"}},
      {"no-version", {200, R"({"data":{"ver":"1.3.0"}})"}},
      {"not-found", {404, document}},
      {"teapot", {418, ""}},
      {"unknown", {599, document}},
      {"exactly-limit", {200, document_of_size(update_info_body_limit)}},
      {"over-limit", {200, document_of_size(update_info_body_limit + 1)}},
  };
  // A relative Location on the same host, which the client follows to /info/ok.
  routes.Get("/info/redirected", [](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("/info/ok");
  });
  routes.Get("/info/oversized-chunks", [](const httplib::Request&, httplib::Response& response) {
    // Sent in chunks with no stated length, so only counting the bytes that arrive can refuse it;
    // each call writes the next piece of up to 16 KiB, so a 40 KiB body goes as 16, 16 and 8 KiB
    // before done().
    response.set_chunked_content_provider("application/json", [body = oversized_document(), sent = std::size_t{0}](
                                                                  std::size_t, httplib::DataSink& sink) mutable {
      if (sent == body.size()) {
        sink.done();
        return true;
      }
      const std::size_t piece = std::min<std::size_t>(16 * 1024, body.size() - sent);
      sent += piece;
      return sink.write(body.data() + sent - piece, piece);
    });
  });
  routes.Get("/info/stall-head", [&server](const httplib::Request&, httplib::Response& response) {
    server.pause(stall);
    response.set_content(document, "application/json");
  });
  routes.Get("/info/stall-body", [&server](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("application/json", [&server](std::size_t, httplib::DataSink& sink) {
      // Ten bytes go out first, so the head has arrived before the deadline expires in the middle
      // of the body.
      sink.write(document.data(), 10);
      server.pause(stall);
      sink.write(document.data() + 10, document.size() - 10);
      sink.done();
      return true;
    });
  });
  routes.Get("/info/status-stall", [&server](const httplib::Request&, httplib::Response& response) {
    // The 503 goes out with the head while the body stalls for past_deadline, so a fetch that
    // waited for this body would far exceed the time the test allows.
    response.status = 503;
    response.set_chunked_content_provider("text/plain", [&server](std::size_t, httplib::DataSink& sink) {
      sink.write("x", 1);
      server.pause(past_deadline);
      sink.done();
      return true;
    });
  });
  // Registered last: the first matching route answers.
  routes.Get(R"(/info/([\w-]+))", [](const httplib::Request& request, httplib::Response& response) {
    const auto& [status, body] = bodies.at(request.matches[1]);
    response.status = status;
    response.set_content(body, "application/json");
  });
}

// Its own server with this file's routes, shared by the suite, with the record of requests cleared
// before each test.
class FetchUpdateInfo : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<HttpsServer>(install_routes); }
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override { server_->forget_requests(); }

  // Uses the second test host name, which the overrides send to this server on 127.0.0.1.
  static std::string url(const std::string& name) { return server_->url("/info/" + name, testkit::other_host); }
  // The default deadline comes from a default UpdateFetchOptions, so only the deadline cases pass
  // another.
  static Expected<UpdateInfo> fetch(const std::string& name,
                                     std::chrono::milliseconds deadline = UpdateFetchOptions{}.deadline) {
    return fetch_update_info({url(name), server_->overrides(), deadline});
  }
  static void expect_failure(const std::string& name, const std::string& text,
                             std::chrono::milliseconds deadline = UpdateFetchOptions{}.deadline) {
    SCOPED_TRACE(name);
    auto info = fetch(name, deadline);
    // On an unexpected success, the message shows the version that was read.
    ASSERT_FALSE(info.ok()) << info->version;
    EXPECT_EQ(info.error(), text);
  }

  static inline std::unique_ptr<HttpsServer> server_;
};

TEST_F(FetchUpdateInfo, ReadsTheDocumentWithTheProgramsHeaders) {
  // "created" shows that a 201 is accepted, "redirected" that the redirect is followed, and
  // "exactly-limit" that a body as long as the limit still decodes despite its padding spaces.
  for (const char* name : {"ok", "created", "redirected", "exactly-limit"}) {
    SCOPED_TRACE(name);
    auto info = fetch(name);
    ASSERT_TRUE(info.ok()) << info.error();
    EXPECT_EQ(info->version, "1.3.0");
    EXPECT_EQ(info->notes, "修复问题");
    EXPECT_EQ(info->file_size, 2048u);
    // The document holds no download URL, so this value comes from the fetch itself.
    EXPECT_EQ(info->download_url, "https://gene.tamsel.example/api/desktop/download?platform=linux");
  }
  // Each request of the four fetches, the redirect's two included, must carry the program's
  // headers.
  const auto requests = server_->requests();
  ASSERT_FALSE(requests.empty());
  for (const auto& seen : requests) {
    EXPECT_EQ(seen.method, "GET");
    auto header = [&](const char* name) {
      auto it = seen.headers.find(name);
      return it == seen.headers.end() ? std::string("<none>") : it->second;
    };
    EXPECT_EQ(header("User-Agent"), user_agent);
    EXPECT_EQ(header("Cache-Control"), "no-store");
    EXPECT_EQ(header("Accept"), "*/*");
  }
}

TEST_F(FetchUpdateInfo, FailsWithTheStatusTextWithoutReadingTheBody) {
  expect_failure("not-found", "HTTP 404 Not Found");
  expect_failure("teapot", "HTTP 418 I'm a teapot");
  expect_failure("unknown", "HTTP 599 <unknown status code>");
  // The stalled body would take past the deadline; it is never read.
  const auto started = std::chrono::steady_clock::now();
  expect_failure("status-stall", "HTTP 503 Service Unavailable");
  // Staying under the 5 s that stall_head and stall_body use shows the stalled body was never
  // waited for.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST_F(FetchUpdateInfo, RefusesBodiesThatAreNotOneDocument) {
  // None of these bodies decodes as exactly one document, whether because of markup, a prefix,
  // trailing text or size, and all report the same error.
  for (const char* name : {"html", "bom", "trailing", "over-limit", "oversized-chunks"})
    expect_failure(name, "error decoding response body");
  // A document that parses but has no data.version fails with its own message instead.
  expect_failure("no-version", "无版本信息");
}

TEST_F(FetchUpdateInfo, NoServiceIsASendingError) {
  // closed_port gives a loopback port with no listener, so the connection is refused before any
  // handshake.
  const std::string address = "https://127.0.0.1:" + std::to_string(testkit::closed_port()) + "/api/desktop/info";
  auto info = fetch_update_info({address, server_->overrides()});
  ASSERT_FALSE(info.ok());
  EXPECT_EQ(info.error(), "error sending request for url (" + address + ")");
}

TEST_F(FetchUpdateInfo, DeadlineBeforeTheHeadIsASendingError) {
  // With 2 s, the 5 s stall before the head uses up the deadline while the response is awaited,
  // which is reported as a sending error.
  expect_failure("stall-head", "error sending request for url (" + url("stall-head") + ")", short_deadline);
  EXPECT_EQ(UpdateFetchOptions{}.deadline, 8s) << "the program's own deadline";
}

TEST_F(FetchUpdateInfo, DeadlineWhileTheBodyArrivesIsADecodingError) {
  // Here the head and ten bytes arrive in time, so the same deadline expiring during the body is
  // reported as a decoding error.
  expect_failure("stall-body", "error decoding response body", short_deadline);
}

}  // namespace
}  // namespace velkor
