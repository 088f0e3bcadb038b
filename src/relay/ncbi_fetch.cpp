#include "relay/ncbi_fetch.hpp"

#include <algorithm>
#include <cstdint>

#include "config/constants.hpp"
#include "relay/utf8.hpp"

namespace velkor {
namespace {

// Reads the body, stopping as soon as it passes the limit so that a huge body is
// never held in memory. The buffer is reserved once: its pages are only touched as
// bytes arrive, and it never has to be copied while it grows.
Expected<std::string> read_limited_body(http::Response& response) {
  std::string body;
  body.reserve(std::min<std::uint64_t>(response.content_length().value_or(ncbi_body_limit), ncbi_body_limit));
  for (;;) {
    auto chunk = response.next_chunk_view();
    if (!chunk) return Error{"读取失败：" + chunk.error()};
    if (chunk->empty()) break;
    if (chunk->size() > ncbi_body_limit - body.size()) return Error{"NCBI 响应超过 8MB"};
    if (body.size() + chunk->size() > body.capacity()) body.reserve(ncbi_body_limit);
    body += *chunk;
  }
  if (body.capacity() > 2 * body.size()) body.shrink_to_fit();
  return body;
}

// A redirect must not take the page's request, and the answer it reads, anywhere the
// request itself could not go: a local service, another host, plain http.
std::optional<std::string> refused_hop(const Url& hop) {
  std::optional<std::string> refused = ncbi_rule_refusal(hop);
  if (refused) refused->insert(0, "重定向被拒绝：");
  return refused;
}

}  // namespace

Expected<std::string> ncbi_fetch(std::string_view url, const NcbiFetchOptions& options) {
  auto checked = check_ncbi_url(url);
  if (!checked) return Error{checked.error()};
  auto client = http::Client::build({std::string(user_agent), options.deadline, options.overrides, refused_hop});
  if (!client) return Error{client.error()};
  auto response = client->send(client->get(*checked));
  if (!response) return Error{"请求失败：" + response.error()};
  if (!response->is_success()) return Error{"NCBI HTTP " + response->status_text()};
  auto body = read_limited_body(*response);
  if (!body) return body;
  if (auto bad = utf8_error(*body)) return Error{"响应编码异常：" + *bad};
  return body;
}

}  // namespace velkor
