#pragma once
// The HTTP/1.1 client. A client is made for one operation and shares nothing with
// others: every request opens its own connection and closes it when it ends.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/url/url.hpp"
#include "util/expected.hpp"

namespace velkor::http {

// Sets up the HTTP library for the process. Call it once at start-up before other
// threads exist; later calls do nothing.
void initialise();

// Where to connect and whom to trust in place of the system's own settings. The
// program leaves both empty; tests point a real host name at a local server.
struct Overrides {
  std::string ca_file;               // PEM bundle trusted in place of the system store
  std::vector<std::string> resolve;  // "host:port:address" entries
};

// The least a body must bring over a window of the time spent waiting for it.
struct RateFloor {
  std::uint64_t bytes_per_second = 0;
  std::chrono::milliseconds window{};  // must be above zero
};

struct ClientOptions {
  std::string user_agent;
  // One limit for the whole exchange: connection, redirects, head and whole body.
  std::chrono::milliseconds deadline{};  // must be above zero
  Overrides overrides{};
  // Judges every redirect hop before it is followed: an error text refuses the hop and
  // fails the request with it. Empty: any http or https address is followed.
  std::function<std::optional<std::string>(const Url&)> redirect_rule{};
  // Download mode: with a limit, `deadline` covers the connection, redirects and the
  // response head only; the body then takes as long as it needs, but fails once no
  // byte has arrived for this long.
  std::optional<std::chrono::milliseconds> body_idle_limit{};
  // A body that trickles fails as well: once the time spent waiting for it adds up to a
  // window in which fewer bytes arrived than the floor asks for. The reader's own time
  // between pieces never counts.
  std::optional<RateFloor> body_rate_floor{};
};

// A GET request under construction.
struct Request {
  Url url;
  std::vector<std::string> headers;  // "Name: value" lines besides the client's own
  std::optional<std::string> failure;  // set when building it failed; reported on sending
};

// Adds "Cache-Control: no-store"; a request whose building failed passes unchanged.
Request with_no_store(Request request);

// "404 Not Found"; a code without a standard reason phrase gets "<unknown status code>".
std::string status_text(int code);

// The address as error texts show it: without a user name or password.
std::string shown_address(const Url& url);

class Transfer;

class Response {
 public:
  Response(Response&&) noexcept;
  Response& operator=(Response&&) noexcept;
  ~Response();

  int status() const;
  bool is_success() const { return status() >= 200 && status() <= 299; }
  std::string status_text() const { return http::status_text(status()); }
  // The exact body length when the response states one.
  std::optional<std::uint64_t> content_length() const;
  // The address that answered, after redirects.
  const Url& url() const;

  // The next piece of the body as it arrives, as a view valid until the next call; empty
  // once the body has ended. Reading a large body this way reuses two buffers throughout
  // instead of allocating every piece.
  Expected<std::string_view> next_chunk_view();
  // The rest of the body in one piece, or nothing once it has passed `limit` bytes:
  // reading stops there, so no more of it is ever held. A body that breaks off fails
  // with the text of next_chunk_view.
  Expected<std::optional<std::string>> read_up_to(std::size_t limit);

 private:
  friend class Client;
  explicit Response(std::unique_ptr<Transfer> transfer);
  std::unique_ptr<Transfer> transfer_;
  std::string chunk_;  // what next_chunk_view shows
};

class Client {
 public:
  // Fails with "builder error" when the options cannot make a working client.
  static Expected<Client> build(ClientOptions options);

  const ClientOptions& options() const { return options_; }

  Request get(const Url& url) const;
  // A text that is no absolute URL gives a request that fails when it is sent.
  Request get(std::string_view url) const;

  // Sends the request and waits for the head of the final response, following up
  // to 10 redirects to http and https addresses.
  Expected<Response> send(Request request) const;

 private:
  explicit Client(ClientOptions options) : options_(std::move(options)) {}
  ClientOptions options_;
};

}  // namespace velkor::http
