/*
 * Runs one request on a private curl multi handle, giving the caller the response head first and
 * then the body piece by piece. drive repeats curl_multi_perform and curl_multi_poll until a
 * condition holds, the transfer ends or a time passes. The header callback builds the head through
 * on_header_line. The body callback fills pending_ and pauses curl once pending_ holds
 * pending_limit bytes. await_head comes first; each await_chunk then resumes a paused transfer,
 * waits under the idle limit and rate floor, and swaps pending_ out. finished_ and result_ keep
 * how the transfer ended for every later call.
 */
#include "platform/http/transfer.hpp"

#include <algorithm>
#include <charconv>

#include "platform/http/trust_store.hpp"
#include "util/fatal.hpp"

namespace velkor::http {
namespace {

// Curl hands over everything a socket has ready; beyond this much unread body the
// transfer waits for the reader, so a fast server cannot fill memory.
constexpr std::size_t pending_limit = 256 * 1024;

// The value of a "Name: value" header line when its name is `name` (any case).
std::optional<std::string_view> header_value(std::string_view line, std::string_view name) {
  // name must be lowercase and be followed at once by ':'. OR-ing 0x20 folds only the line's
  // letters and leaves '-' and digits as they are, so "Content-Length:" matches "content-length".
  if (line.size() <= name.size() || line[name.size()] != ':') return std::nullopt;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if ((line[i] | 0x20) != name[i]) return std::nullopt;
  }
  std::string_view value = line.substr(name.size() + 1);
  const auto first = value.find_first_not_of(" \t");
  if (first == std::string_view::npos) return std::string_view();
  value.remove_prefix(first);
  // Trailing spaces, tabs and the line's CR LF are trimmed, and a value made only of blanks gives
  // an empty view.
  return value.substr(0, value.find_last_not_of(" \t\r\n") + 1);
}

}  // namespace

// attached_ is set only once start has added the easy handle, and that handle is detached before
// either handle is cleaned up.
Transfer::~Transfer() {
  if (attached_) curl_multi_remove_handle(multi_, easy_);
  if (easy_ != nullptr) curl_easy_cleanup(easy_);
  if (multi_ != nullptr) curl_multi_cleanup(multi_);
  curl_slist_free_all(headers_);
  curl_slist_free_all(resolve_);
}

std::unique_ptr<Transfer> Transfer::start(const ClientOptions& options, const Request& request,
                                          const Url& url, std::chrono::milliseconds time_left) {
  std::unique_ptr<Transfer> transfer(new Transfer(url));
  transfer->head_deadline_ = std::chrono::steady_clock::now() + time_left;
  transfer->body_idle_limit_ = options.body_idle_limit;
  transfer->rate_floor_ = options.body_rate_floor;
  transfer->multi_ = curl_multi_init();
  transfer->easy_ = curl_easy_init();
  // Returning null destroys the partly built transfer, and its destructor frees whatever handles
  // were made.
  if (transfer->multi_ == nullptr || transfer->easy_ == nullptr) return nullptr;
  if (!transfer->configure(options, request, time_left)) return nullptr;
  if (curl_multi_add_handle(transfer->multi_, transfer->easy_) != CURLM_OK) return nullptr;
  transfer->attached_ = true;
  return transfer;
}

bool Transfer::configure(const ClientOptions& options, const Request& request,
                         std::chrono::milliseconds time_left) {
  bool ok = true;
  // Once an option fails, ok stays false and no later option is set. The total timeout is at least
  // 1 ms because curl reads 0 as no limit, which download mode uses on purpose.
  auto set = [this, &ok](CURLoption option, auto value) {
    ok = ok && curl_easy_setopt(easy_, option, value) == CURLE_OK;
  };
  // On a failed append the list keeps its earlier entries, so the destructor still frees them.
  auto append = [&ok](curl_slist*& list, const std::string& line) {
    curl_slist* grown = curl_slist_append(list, line.c_str());
    if (grown == nullptr) ok = false; else list = grown;
  };
  set(CURLOPT_URL, url_.text.c_str());
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_USERAGENT, options.user_agent.c_str());
  // In download mode the body has no total limit; the head's is kept by await_head.
  const auto total = options.body_idle_limit ? 0 : std::max<std::chrono::milliseconds::rep>(1, time_left.count());
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(total));
  // No connection outlives its request, and curl must not touch signals on worker threads.
  set(CURLOPT_FORBID_REUSE, 1L);
  set(CURLOPT_FRESH_CONNECT, 1L);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_HEADERFUNCTION, guarded_entry<&Transfer::header_callback>);
  set(CURLOPT_HEADERDATA, this);
  set(CURLOPT_WRITEFUNCTION, guarded_entry<&Transfer::body_callback>);
  set(CURLOPT_WRITEDATA, this);
  for (const auto& line : request.headers) append(headers_, line);
  if (headers_ != nullptr) set(CURLOPT_HTTPHEADER, headers_);
  ok = ok && use_shared_trust_store(easy_, options.overrides.ca_file);
  for (const auto& entry : options.overrides.resolve) append(resolve_, entry);
  if (resolve_ != nullptr) set(CURLOPT_RESOLVE, resolve_);
  return ok;
}

template <class Done>
bool Transfer::drive(Done done, std::optional<Instant> until) {
  while (!finished_ && !done()) {
    int running = 0;
    // A failed perform or poll is recorded as CURLE_RECV_ERROR, which await_chunk reports as a
    // body that broke off.
    if (curl_multi_perform(multi_, &running) != CURLM_OK) {
      finished_ = true;
      result_ = CURLE_RECV_ERROR;
      return true;
    }
    int queued = 0;
    // Only this transfer's easy handle is attached, so a done message always concerns it.
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg == CURLMSG_DONE) {
        finished_ = true;
        result_ = message->data.result;
      }
    }
    if (finished_ || done()) return true;
    // A poll lasts at most one second, or less when until is nearer, before perform runs again.
    long wait_ms = 1000;
    if (until) {
      // Rounding up keeps a remaining 0.4 ms from counting as passed: the loop polls for 1 ms
      // instead of returning false early.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      wait_ms = std::min<long>(wait_ms, static_cast<long>(left.count()));
    }
    if (curl_multi_poll(multi_, nullptr, 0, static_cast<int>(wait_ms), nullptr) != CURLM_OK) {
      finished_ = true;
      result_ = CURLE_RECV_ERROR;
    }
  }
  return true;
}

void Transfer::time_out() {
  finished_ = true;
  result_ = CURLE_OPERATION_TIMEDOUT;
}

bool Transfer::rate_kept(std::chrono::nanoseconds waited) {
  // window_received_ grows only inside the body callback, which runs within drive, so both counts
  // cover the same waiting time.
  window_waited_ += waited;
  if (window_waited_ < rate_floor_->window) return true;
  const auto window_ms = static_cast<std::uint64_t>(rate_floor_->window.count());
  // Example: 2000 bytes per second over a 5000 ms window asks for 10000 bytes once five seconds of
  // waiting have added up. Both counts restart for the next window whatever the verdict.
  const std::uint64_t least = rate_floor_->bytes_per_second * window_ms / 1000;
  const bool kept = window_received_ >= least;
  window_waited_ = {};
  window_received_ = 0;
  return kept;
}

bool Transfer::await_head() {
  // A passed head deadline marks the transfer as timed out, so a later await_chunk returns the
  // failure at once.
  if (!drive([this] { return head_arrived_; }, head_deadline_)) time_out();
  return head_arrived_;
}

bool Transfer::await_chunk(std::string& chunk) {
  // Resuming only once pending_ is empty keeps the held body near pending_limit. curl then
  // delivers again the data it paused on.
  if (paused_ && pending_.empty()) {
    paused_ = false;
    if (curl_easy_pause(easy_, CURLPAUSE_CONT) != CURLE_OK) {
      finished_ = true;
      result_ = CURLE_RECV_ERROR;
    }
  }
  // The reader's own pauses (writing what it got) never count as the server's silence,
  // nor against its rate.
  std::optional<Instant> silent_until;
  // Fixed at entry, the idle limit measures silence since the reader asked for more.
  if (body_idle_limit_) silent_until = std::chrono::steady_clock::now() + *body_idle_limit_;
  while (!finished_ && pending_.empty()) {
    const Instant from = std::chrono::steady_clock::now();
    std::optional<Instant> until = silent_until;
    // drive returns no later than the end of the present rate window, so rate_kept judges each
    // window as soon as its waiting adds up.
    if (rate_floor_) until = std::min(until.value_or(Instant::max()), from + (rate_floor_->window - window_waited_));
    const bool in_time = drive([this] { return !pending_.empty(); }, until);
    const Instant to = std::chrono::steady_clock::now();
    // to >= silent_until tells a passed idle limit apart from drive returning only at a window
    // end.
    const bool trickling = rate_floor_ && !rate_kept(to - from);
    // A body that has ended, however it ended, is judged by that end alone.
    if (!finished_ && (trickling || (!in_time && silent_until && to >= *silent_until))) time_out();
  }
  // The caller's buffer, emptied, takes the next piece: a reader that passes the same
  // string each time keeps two buffers in turn, and its pages stay mapped.
  chunk.clear();
  chunk.swap(pending_);
  // A piece that arrived before a failure is still handed over. Only an empty piece reports the
  // result: true for a clean end, false otherwise.
  return !chunk.empty() || result_ == CURLE_OK;
}

void Transfer::on_header_line(std::string_view line) {
  if (head_arrived_) return;  // trailers of a chunked body
  // Each status line starts a new head, so the headers of a 1xx interim response are discarded.
  if (line.substr(0, 5) == "HTTP/") {
    reading_ = Head{};
    chunked_ = false;
    return;
  }
  if (line == "\r\n" || line == "\n") {
    long code = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
    // head_arrived_ stays false, so await_head keeps waiting for the final response.
    if (code < 200) return;  // an interim response; the final one follows
    reading_.status = static_cast<int>(code);
    // 204 and 304 carry no body whatever their Content-Length says. A chunked body's length is
    // unknown, so any stated length is dropped.
    if (code == 204 || code == 304) {
      reading_.content_length = 0;
    } else if (chunked_) {
      reading_.content_length.reset();
    }
    head_ = std::move(reading_);
    head_arrived_ = true;
    return;
  }
  if (auto value = header_value(line, "content-length")) {
    std::uint64_t length = 0;
    // A value with anything besides digits, or too large for 64 bits, is ignored and leaves the
    // length unknown.
    const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), length);
    if (error == std::errc() && end == value->data() + value->size()) reading_.content_length = length;
  } else if (header_value(line, "transfer-encoding")) {
    chunked_ = true;
  } else if (auto location = header_value(line, "location")) {
    reading_.location = std::string(*location);
  }
}

std::size_t Transfer::header_callback(char* data, std::size_t size, std::size_t count, void* self) {
  static_cast<Transfer*>(self)->on_header_line(std::string_view(data, size * count));
  return size * count;
}

std::size_t Transfer::body_callback(char* data, std::size_t size, std::size_t count, void* self) {
  auto* transfer = static_cast<Transfer*>(self);
  // The check comes before appending, so pending_ can pass the limit by one delivery. The pause
  // code hands this same data back later instead of losing it.
  if (transfer->pending_.size() >= pending_limit) {
    transfer->paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  transfer->pending_.append(data, size * count);
  // Only body bytes count toward the rate window; header lines never do.
  transfer->window_received_ += size * count;
  return size * count;
}

}  // namespace velkor::http
