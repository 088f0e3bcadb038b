/*
 * Registers the shared test server's handlers on the httplib router before it listens. Each
 * handler answers from the request path alone: regex captures give a status, a redirect count, a
 * size or the name of a fixed case. Handlers that stall wait through the server's pause, so
 * shutting the server down ends their wait at once. The server is captured by reference, so these
 * handlers must not outlive it.
 */
#include "support/routes.hpp"

#include <map>

namespace velkor::testkit {
namespace {

using namespace std::chrono_literals;

// How long the stalling handlers wait; pause returns earlier when the server shuts down.
constexpr auto stall = 5s;

// The first regex capture as an int; every pattern that uses it captures only digits, so
// "/status/404" gives 404.
int number_in(const httplib::Request& request) { return std::stoi(request.matches[1]); }

}  // namespace

void install_test_routes(HttpsServer& server, httplib::Server& routes) {
  // Makes a handler that always answers with the fixed body; the pointer must stay valid, as a
  // string literal does.
  auto text = [](const char* body) {
    return [body](const httplib::Request&, httplib::Response& response) { response.set_content(body, "text/plain"); };
  };
  routes.Get("/entrez/eutils/text", text("hello"));
  routes.Get("/entrez/eutils/empty", text(""));
  routes.Get("/landing", text("landed"));
  routes.Get(R"(/entrez/eutils/status/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
    response.status = number_in(request);
    response.set_content("status body", "text/plain");
  });
  routes.Get(R"(/entrez/eutils/status-stall/(\d+))", [&server](const httplib::Request& request, httplib::Response& response) {
    response.status = number_in(request);
    // The status and head go out with the first chunk, before the pause, so a client sees the
    // status at once and the rest of the body only after the stall.
    response.set_chunked_content_provider("text/plain", [&server](std::size_t, httplib::DataSink& sink) {
      sink.write("x", 1);
      server.pause(stall);
      sink.done();
      return true;
    });
  });
  routes.Get(R"(/entrez/eutils/redirect/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
    const int left = number_in(request);
    // At zero the chain ends with a body; otherwise each hop points at N-1, so redirect/3 goes 3,
    // 2, 1, 0: three redirects, then "arrived".
    if (left == 0) return response.set_content("arrived", "text/plain");
    response.set_redirect("/entrez/eutils/redirect/" + std::to_string(left - 1));
  });
  routes.Get(R"(/entrez/eutils/redirect-to/([\w-]+))", [&server](const httplib::Request& request, httplib::Response& response) {
    // Built on each request because several entries depend on the port; at() throws for a kind
    // that is not in the table.
    const std::map<std::string, std::pair<int, std::string>> targets = {
        {"elsewhere", {302, server.url("/landing", other_host)}},
        {"ftp", {302, "ftp://elsewhere.test/file"}},
        {"see-other", {303, "/entrez/eutils/text"}},
        {"bad", {302, "https://exa mple.test/"}},
        {"plain-http", {302, "http://eutils.ncbi.nlm.nih.gov:" + std::to_string(server.port()) + "/entrez/eutils/text"}},
        {"loopback", {302, "https://127.0.0.1:" + std::to_string(server.port()) + "/entrez/eutils/text"}},
        {"loopback-v6", {307, "http://[::1]:" + std::to_string(server.port()) + "/secret"}},
        {"other-path", {301, server.url("/landing")}},
        {"ncbi-path", {308, server.url("/entrez/eutils/text")}},
    };
    const auto& [status, location] = targets.at(request.matches[1]);
    response.set_redirect(location, status);
  });
  routes.Get("/entrez/eutils/not-modified", [](const httplib::Request&, httplib::Response& response) {
    response.status = 304;
    response.set_header("Location", "/entrez/eutils/text");
  });
  routes.Get(R"(/entrez/eutils/size/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
    // stoull reads the size as an unsigned long long, so sizes beyond the range of int work;
    // send_sized_body streams it in 64 KiB blocks.
    send_sized_body(response, std::stoull(request.matches[1]));
  });
  routes.Get(R"(/entrez/eutils/bytes/(\w+))", [](const httplib::Request& request, httplib::Response& response) {
    const std::map<std::string, std::string> bodies = {
        {"latin1", "caf\xe9 au lait"},
        {"truncated", "\xe5\x9f\xba\xe5\x9b"},
        {"bom", "\xef\xbb\xbf<eSearchResult/>"},
    };
    response.set_content(bodies.at(request.matches[1]), "text/plain");
  });
  routes.Get("/entrez/eutils/pieces", [&server](const httplib::Request&, httplib::Response& response) {
    // sent counts calls: the first three each write a 64 KiB piece after a 20 ms pause, and the
    // fourth ends the body, 192 KiB in all with no stated length.
    response.set_chunked_content_provider("text/plain", [&server, sent = 0](std::size_t, httplib::DataSink& sink) mutable {
      if (sent++ == 3) {
        sink.done();
        return true;
      }
      const std::string piece(64 * 1024, 'p');
      server.pause(20ms);
      return sink.write(piece.data(), piece.size());
    });
  });
  routes.Get("/entrez/eutils/broken", [](const httplib::Request&, httplib::Response& response) {
    // Returning false after ten of the hundred stated bytes makes httplib give up the response, so
    // the body arrives cut short of its stated length.
    response.set_content_provider(100, "text/plain", [](std::size_t, std::size_t, httplib::DataSink& sink) {
      sink.write("0123456789", 10);
      return false;
    });
  });
  routes.Get("/entrez/eutils/stall-head", [&server](const httplib::Request&, httplib::Response& response) {
    // Pausing before any content is set holds back even the status line for the whole stall.
    server.pause(stall);
    response.set_content("late", "text/plain");
  });
  routes.Get("/entrez/eutils/stall-body", [&server](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("text/plain", [&server](std::size_t, httplib::DataSink& sink) {
      // The head and "partial" go out before the pause, so only the end of the body is late.
      sink.write("partial", 7);
      server.pause(stall);
      sink.done();
      return true;
    });
  });
  routes.Get("/entrez/eutils/slow", [&server](const httplib::Request&, httplib::Response& response) {
    server.pause(200ms);
    response.set_content("slow", "text/plain");
  });
}

}  // namespace velkor::testkit
