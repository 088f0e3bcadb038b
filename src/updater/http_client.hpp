#pragma once
// The updater's client: the program's user agent, an 8-second deadline, and redirects
// followed only to https addresses, since what it downloads is run. A new one is made
// for each fetch and each download.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "config/constants.hpp"
#include "platform/http/client.hpp"

namespace velkor {

inline constexpr std::chrono::seconds update_request_deadline{8};
// An installer may take as long as the user's line needs, but not a silence this long.
inline constexpr std::chrono::seconds download_idle_limit{30};
// Nor a trickle that breaks each silence just in time: a minute of waiting must bring at
// least 2 KiB a second. A server that sends 4 KiB every 4 s brings half that, one that
// sends a byte before each silence far less; any line an installer comes over brings more.
inline constexpr http::RateFloor download_rate_floor{.bytes_per_second = 2048, .window = std::chrono::seconds{60}};
// A body that states no length is still not written past this: far above any installer,
// far below what would fill the temporary folder of an ordinary machine.
inline constexpr std::uint64_t download_size_cap = std::uint64_t{2} << 30;  // 2 GiB

inline std::optional<std::string> https_redirects_only(const Url& next) {
  if (next.scheme == "https") return std::nullopt;
  return "error following redirect for url (" + http::shown_address(next) + ")";
}

// Every client of the updater: its user agent and https-only redirects.
// Download mode when `body_idle_limit` is set (see http::ClientOptions).
inline Expected<http::Client> build_updater_client(std::chrono::milliseconds deadline, http::Overrides overrides,
                                                   std::optional<std::chrono::milliseconds> body_idle_limit,
                                                   std::optional<http::RateFloor> body_rate_floor) {
  return http::Client::build({.user_agent = std::string(user_agent),
                              .deadline = deadline,
                              .overrides = std::move(overrides),
                              .redirect_rule = https_redirects_only,
                              .body_idle_limit = body_idle_limit,
                              .body_rate_floor = body_rate_floor});
}

// `overrides` stays empty in the program; tests point the service at a local server and
// shorten the deadline.
inline Expected<http::Client> make_http_client(http::Overrides overrides = {},
                                               std::chrono::milliseconds deadline = update_request_deadline) {
  return build_updater_client(deadline, std::move(overrides), std::nullopt, std::nullopt);
}

// The installer download: the deadline covers the connection and the response head;
// the body is bounded by `body_idle_limit` and `body_rate_floor` in time and, when its
// length is not stated, by `size_cap` in bytes. Tests shorten them all.
struct DownloadSettings {
  http::Overrides overrides;
  std::chrono::milliseconds head_deadline = update_request_deadline;
  std::chrono::milliseconds body_idle_limit = download_idle_limit;
  std::uint64_t size_cap = download_size_cap;
  http::RateFloor body_rate_floor = download_rate_floor;
};

inline Expected<http::Client> make_download_client(const DownloadSettings& settings) {
  return build_updater_client(settings.head_deadline, settings.overrides, settings.body_idle_limit,
                              settings.body_rate_floor);
}

using http::with_no_store;

}  // namespace velkor
