#pragma once
// An HTTPS server on 127.0.0.1 for tests and benchmarks, with the test authority's
// certificate; the client reaches it under the E-utilities host name through
// host-to-address overrides.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/http/client.hpp"

namespace velkor::testkit {

inline constexpr std::string_view other_host = "elsewhere.test";

// A request as the server saw it.
struct SeenRequest {
  std::string method;
  std::string target;  // path and query exactly as sent
  std::multimap<std::string, std::string> headers;
  int remote_port = 0;
};

class HttpsServer {
 public:
  // `routes` installs the handlers before the server starts listening.
  explicit HttpsServer(const std::function<void(HttpsServer&, httplib::Server&)>& routes);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  int port() const { return port_; }
  // "https://<host>:<port><path>", the E-utilities host unless told otherwise.
  std::string url(std::string_view path, std::string_view host = "eutils.ncbi.nlm.nih.gov") const;
  // Trust the test authority and send both test host names here.
  http::Overrides overrides() const;

  std::vector<SeenRequest> requests() const;
  void forget_requests();

  // Waits up to `duration`, less when the server is shutting down; handlers that
  // stall use it so that the server can always stop at once.
  void pause(std::chrono::milliseconds duration) const;

 private:
  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> listening_ended_ = false;
  mutable std::mutex mutex_;
  mutable std::condition_variable wake_;
  bool stopping_ = false;
  std::vector<SeenRequest> seen_;
};

// Readies a test or benchmark process: the servers write to connections that the
// client has closed, so SIGPIPE is ignored, and proxy variables are dropped so that
// test traffic stays on loopback.
void prepare_process();

// A loopback port where nothing listens.
int closed_port();

// Sends `size` bytes of `fill` in pieces, with a stated length; ends early when the
// client has gone.
void send_sized_body(httplib::Response& response, std::size_t size, char fill = 'a');

}  // namespace velkor::testkit
