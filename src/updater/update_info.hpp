#pragma once
// The update information that the service publishes: fetched, read and checked.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/http/client.hpp"
#include "state/app_state.hpp"
#include "updater/http_client.hpp"
#include "util/expected.hpp"

namespace velkor {

// A larger body is refused as undecodable: a real document is a few hundred bytes,
// and a broken server must not fill memory within the deadline.
inline constexpr std::size_t update_info_body_limit = 1024 * 1024;

inline constexpr std::string_view undecodable_body = "error decoding response body";
inline constexpr std::string_view no_version_info = "无版本信息";

std::string update_info_url();  // the service's "/api/desktop/info"
std::string installer_url();    // the service's installer for this build's platform

// One update-information document, read by its rules: the version is required; size
// and notes come from this platform's entry first, then from "data".
Expected<UpdateInfo> read_update_info(std::string_view body);

struct UpdateFetchOptions {
  std::string url = update_info_url();
  http::Overrides overrides;  // empty in the program; tests reach a local server with it
  std::chrono::milliseconds deadline = update_request_deadline;  // tests shorten it
};

// One GET of the document, never retried. Blocks until done, so it runs on a worker
// thread; fetches share nothing and may overlap.
Expected<UpdateInfo> fetch_update_info(const UpdateFetchOptions& options = {});

}  // namespace velkor
