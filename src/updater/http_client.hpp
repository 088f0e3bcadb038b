#pragma once
// The updater's client: the program's user agent and an 8-second deadline for every
// request. A new one is made for each fetch and each download.
#include <chrono>

#include "config/constants.hpp"
#include "platform/http/client.hpp"

namespace velkor {

inline constexpr std::chrono::seconds update_request_deadline{8};

// `overrides` stays empty in the program; tests point the service at a local server.
inline Expected<http::Client> make_http_client(http::Overrides overrides = {}) {
  return http::Client::build({std::string(user_agent), update_request_deadline, std::move(overrides)});
}

using http::with_no_store;

}  // namespace velkor
