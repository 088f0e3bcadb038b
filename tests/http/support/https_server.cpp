#include "support/https_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>

#include "support/test_pki.hpp"

namespace velkor::testkit {
namespace {

// httplib adds these to the headers it received; they were never sent.
bool is_httplib_note(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

}  // namespace

HttpsServer::HttpsServer(const std::function<void(HttpsServer&, httplib::Server&)>& routes) {
  const auto& pki = test_pki();
  server_ = std::make_unique<httplib::SSLServer>(pki.cert_file.c_str(), pki.key_file.c_str());
  if (!server_->is_valid()) std::abort();
  // A worker for every connection of a burst: the benchmarks open 64 at once.
  server_->new_task_queue = [] { return new httplib::ThreadPool(96); };
  // Without it the response waits for the client's delayed acknowledgement of the
  // handshake, 40 ms on Linux, and every figure measures that wait.
  server_->set_tcp_nodelay(true);
  int listener = -1;
  server_->set_socket_options([&listener](socket_t socket) {
    int on = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    listener = socket;
  });
  server_->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
    SeenRequest seen{request.method, request.target, {}, request.remote_port};
    for (const auto& [name, value] : request.headers) {
      if (!is_httplib_note(name)) seen.headers.emplace(name, value);
    }
    std::lock_guard lock(mutex_);
    seen_.push_back(std::move(seen));
    return httplib::Server::HandlerResponse::Unhandled;
  });
  routes(*this, *server_);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) std::abort();
  // httplib listens with a backlog of 5, which drops connections of a burst.
  ::listen(listener, 256);
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() interrupts only a running server: one stopped before its loop began, by a
  // test that never reached it, would wait in accept() for ever.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!server_->is_running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpsServer::~HttpsServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  server_->stop();
  thread_.join();
}

std::string HttpsServer::url(std::string_view path, std::string_view host) const {
  return "https://" + std::string(host) + ":" + std::to_string(port_) + std::string(path);
}

http::Overrides HttpsServer::overrides() const {
  const std::string address = std::string(":") + std::to_string(port_) + ":127.0.0.1";
  return {test_pki().ca_file, {"eutils.ncbi.nlm.nih.gov" + address, std::string(other_host) + address}};
}

std::vector<SeenRequest> HttpsServer::requests() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

void HttpsServer::forget_requests() {
  std::lock_guard lock(mutex_);
  seen_.clear();
}

void HttpsServer::pause(std::chrono::milliseconds duration) const {
  std::unique_lock lock(mutex_);
  wake_.wait_for(lock, duration, [this] { return stopping_; });
}

void prepare_process() {
  std::signal(SIGPIPE, SIG_IGN);
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
  http::initialise();
}

int closed_port() {
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(probe, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::abort();
  }
  ::close(probe);
  return ntohs(address.sin_port);
}

void send_sized_body(httplib::Response& response, std::size_t size, char fill) {
  response.set_content_provider(
      size, "text/plain",
      [block = std::string(64 * 1024, fill)](std::size_t, std::size_t length, httplib::DataSink& sink) {
        return sink.write(block.data(), std::min(length, block.size()));
      });
}

}  // namespace velkor::testkit
