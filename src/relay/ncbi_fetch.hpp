#pragma once
// The NCBI relay: one HTTPS GET to the E-utilities host on behalf of a page, answered
// with the body text or refused with a message for the page.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/client.hpp"
#include "platform/url/url.hpp"
#include "util/expected.hpp"

namespace velkor {

inline constexpr std::string_view ncbi_path_prefix = "/entrez/eutils/";
inline constexpr std::size_t ncbi_body_limit = 8'388'608;
inline constexpr std::chrono::seconds ncbi_deadline{25};

struct NcbiFetchOptions {
  std::chrono::milliseconds deadline = ncbi_deadline;
  http::Overrides overrides;  // empty in the program; tests reach a local server with it
};

// The URL as the relay will send it, or the message that refuses it. Nothing is sent.
Expected<Url> check_ncbi_url(std::string_view url);
// The scheme, host and path rules that the requested URL and every redirect hop must pass:
// the message of the first rule it breaks, nothing when it passes.
std::optional<std::string> ncbi_rule_refusal(const Url& url);

// Fetches one E-utilities URL. Blocks until the answer is complete, so callers run it
// on a worker thread; calls share nothing and any number may run at once.
Expected<std::string> ncbi_fetch(std::string_view url, const NcbiFetchOptions& options = {});

}  // namespace velkor
