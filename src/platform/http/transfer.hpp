#pragma once
// One request on the wire: a curl easy handle driven by its own multi handle, so the
// caller gets the head first and then the body piece by piece. Internal to the client.
#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/http/client.hpp"

namespace velkor::http {

struct Head {
  int status = 0;
  std::optional<std::uint64_t> content_length;
  std::optional<std::string> location;
};

class Transfer {
 public:
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer();

  // Null when curl cannot set the transfer up.
  static std::unique_ptr<Transfer> start(const ClientOptions& options, const Request& request,
                                         const Url& url, std::chrono::milliseconds time_left);

  // Runs until the head of the final response of this request has arrived.
  bool await_head();
  // The next piece of the body into `chunk` (whose buffer the next piece may reuse),
  // empty at its end; false when the body broke off.
  bool await_chunk(std::string& chunk);

  const Head& head() const { return head_; }
  const Url& url() const { return url_; }

 private:
  explicit Transfer(Url url) : url_(std::move(url)) {}
  bool configure(const ClientOptions& options, const Request& request, std::chrono::milliseconds time_left);
  using Instant = std::chrono::steady_clock::time_point;
  // Runs curl until `done` or the end of the transfer; false when `until` came first.
  template <class Done>
  bool drive(Done done, std::optional<Instant> until);
  void time_out();
  // Adds a spell of waiting for the body to the present window of the rate floor; false
  // when that ends a window that brought less than the floor.
  bool rate_kept(std::chrono::nanoseconds waited);
  void on_header_line(std::string_view line);

  static std::size_t header_callback(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t body_callback(char* data, std::size_t size, std::size_t count, void* self);

  Url url_;
  Instant head_deadline_;
  std::optional<std::chrono::milliseconds> body_idle_limit_;
  std::optional<RateFloor> rate_floor_;
  std::chrono::nanoseconds window_waited_{};  // waited for the body in the present window
  std::uint64_t window_received_ = 0;         // body bytes taken in the present window
  CURLM* multi_ = nullptr;
  CURL* easy_ = nullptr;
  curl_slist* headers_ = nullptr;
  curl_slist* resolve_ = nullptr;
  bool attached_ = false;

  Head head_;
  Head reading_;  // the head whose lines are arriving
  bool chunked_ = false;
  bool head_arrived_ = false;
  bool paused_ = false;
  bool finished_ = false;
  CURLcode result_ = CURLE_OK;
  std::string pending_;
};

}  // namespace velkor::http
