/*
 * Sends GET requests by starting one Transfer per hop and returning a Response that owns the final
 * one. Client::build checks the options once. send follows redirects itself under a single
 * deadline spread across all hops. A Response then reads the body from its Transfer, either piece
 * by piece or whole up to a limit. Error texts name the failing hop's address with its credentials
 * removed.
 */
#include "platform/http/client.hpp"

#include <algorithm>
#include <fstream>
#include <mutex>

#include "platform/http/transfer.hpp"

namespace velkor::http {
namespace {

constexpr int max_redirects = 10;

bool is_followed_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

Error failure(std::string_view what, const Url& url) {
  return Error{std::string(what) + " for url (" + shown_address(url) + ")"};
}

}  // namespace

std::string shown_address(const Url& url) {
  std::string text = url.text;
  const std::size_t authority = text.find("://");
  if (authority == std::string::npos) return text;
  const std::size_t end = std::min(text.find_first_of("/?#", authority + 3), text.size());
  const std::size_t at = text.rfind('@', end);
  if (at != std::string::npos && at > authority) text.erase(authority + 3, at + 1 - (authority + 3));
  return text;
}

void initialise() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Request with_no_store(Request request) {
  if (!request.failure) request.headers.emplace_back("Cache-Control: no-store");
  return request;
}

// initialise runs first, so a client works even when start-up skipped it. Every failed check
// returns the same "builder error" text.
Expected<Client> Client::build(ClientOptions options) {
  initialise();
  const Error builder_error{"builder error"};
  // A line break in a header value would smuggle headers of its own into the request.
  if (options.user_agent.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) return builder_error;
  if (options.deadline.count() <= 0) return builder_error;
  if (options.body_idle_limit && options.body_idle_limit->count() <= 0) return builder_error;
  if (options.body_rate_floor && options.body_rate_floor->window.count() <= 0) return builder_error;
  if (!options.overrides.ca_file.empty() && !std::ifstream(options.overrides.ca_file).good()) return builder_error;
  return Client(std::move(options));
}

Request Client::get(const Url& url) const { return Request{url, {}, std::nullopt}; }

Request Client::get(std::string_view url) const {
  auto parsed = parse_url(url);
  // The parse failure is stored in the request instead of returned, so it surfaces only from send,
  // with no address in its text.
  if (!parsed) return Request{Url{}, {}, std::string("builder error")};
  return get(*parsed);
}

Expected<Response> Client::send(Request request) const {
  if (request.failure) return Error{*request.failure};
  // The deadline is fixed once here and each hop gets only what remains of it, so redirects cannot
  // stretch the whole exchange.
  const auto deadline = std::chrono::steady_clock::now() + options_.deadline;
  Url url = std::move(request.url);
  if (url.scheme != "http" && url.scheme != "https") return failure("builder error", url);
  for (int redirects = 0;; ++redirects) {
    const auto time_left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (time_left.count() <= 0) return failure("error sending request", url);
    // Every hop is a fresh Transfer carrying the same request headers. The previous one is
    // destroyed when the loop moves on, freeing its curl handles.
    auto transfer = Transfer::start(options_, request, url, time_left);
    if (!transfer) return failure("builder error", url);
    if (!transfer->await_head()) return failure("error sending request", url);
    const Head& head = transfer->head();
    // A status other than 301, 302, 303, 307 or 308, or a redirect without a Location, ends the
    // loop with this transfer and its body still unread.
    if (!is_followed_redirect(head.status) || !head.location) return Response(std::move(transfer));
    auto next = resolve_url(url, *head.location);
    // A Location that is no URL is not followed: the redirect itself is the answer.
    if (!next) return Response(std::move(transfer));
    // redirects counts the hops already followed, so the eleventh redirect fails. A target outside
    // http and https fails too, and the error names the hop that redirected.
    if (redirects == max_redirects || (next->scheme != "http" && next->scheme != "https")) {
      return failure("error following redirect", url);
    }
    // The rule sees the resolved target before any connection to it, and its text becomes the
    // error with no address appended.
    if (options_.redirect_rule) {
      if (auto refused = options_.redirect_rule(*next)) return Error{std::move(*refused)};
    }
    url = std::move(*next);
  }
}

Response::Response(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&&) noexcept = default;
Response::~Response() = default;

int Response::status() const { return transfer_->head().status; }
std::optional<std::uint64_t> Response::content_length() const { return transfer_->head().content_length; }
const Url& Response::url() const { return transfer_->url(); }

Expected<std::string_view> Response::next_chunk_view() {
  if (!transfer_->await_chunk(chunk_)) return Error{"error decoding response body"};
  return std::string_view(chunk_);
}

Expected<std::optional<std::string>> Response::read_up_to(std::size_t limit) {
  std::string body;
  // A bounded body's buffer is reserved once, for the stated length or the limit: its
  // pages are only touched as bytes arrive, and it is never copied while it grows.
  const bool bounded = limit < body.max_size();
  // Example: a 1 MiB limit with a stated length of 10 KiB reserves 10 KiB, and with no stated
  // length it reserves the whole MiB. A limit of max_size reserves nothing and the string grows
  // normally.
  if (bounded) body.reserve(std::min<std::uint64_t>(content_length().value_or(limit), limit));
  for (;;) {
    auto chunk = next_chunk_view();
    if (!chunk) return Error{chunk.error()};
    if (chunk->empty()) break;
    // Written as a subtraction so the sum cannot overflow. Passing the limit drops what was read
    // and gives an empty optional, not an error.
    if (chunk->size() > limit - body.size()) return std::optional<std::string>();
    // A body that outgrows its stated length jumps straight to the limit in one reserve.
    if (bounded && body.size() + chunk->size() > body.capacity()) body.reserve(limit);
    body += *chunk;
  }
  // Returns spare capacity when more than half is unused, as after reserving the limit for a short
  // body of unstated length.
  if (body.capacity() > 2 * body.size()) body.shrink_to_fit();
  return std::optional<std::string>(std::move(body));
}

}  // namespace velkor::http
