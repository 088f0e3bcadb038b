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
// A body that states no length is still not written past this: far above any installer,
// far below what would fill the temporary folder of an ordinary machine.
inline constexpr std::uint64_t download_size_cap = std::uint64_t{2} << 30;  // 2 GiB

inline std::optional<std::string> https_redirects_only(const Url& next) {
  if (next.scheme == "https") return std::nullopt;
  return "error following redirect for url (" + http::shown_address(next) + ")";
}

// Every client of the updater: its user agent and https-only redirects.
inline Expected<http::Client> build_updater_client(std::chrono::milliseconds deadline, http::Overrides overrides,
                                                   std::optional<std::chrono::milliseconds> body_idle_limit) {
  return http::Client::build({.user_agent = std::string(user_agent),
                              .deadline = deadline,
                              .overrides = std::move(overrides),
                              .redirect_rule = https_redirects_only,
                              .body_idle_limit = body_idle_limit});
}

// `overrides` stays empty in the program; tests point the service at a local server.
inline Expected<http::Client> make_http_client(http::Overrides overrides = {}) {
  return build_updater_client(update_request_deadline, std::move(overrides), std::nullopt);
}

// The installer download: the deadline covers the connection and the response head;
// the body is bounded by `body_idle_limit` in time and, when its length is not stated,
// by `size_cap` in bytes. Tests shorten all three.
struct DownloadSettings {
  http::Overrides overrides;
  std::chrono::milliseconds head_deadline = update_request_deadline;
  std::chrono::milliseconds body_idle_limit = download_idle_limit;
  std::uint64_t size_cap = download_size_cap;
};

inline Expected<http::Client> make_download_client(const DownloadSettings& settings) {
  return build_updater_client(settings.head_deadline, settings.overrides, settings.body_idle_limit);
}

using http::with_no_store;

}  // namespace velkor
