#include "relay/ncbi_fetch.hpp"

#include "config/constants.hpp"
#include "relay/utf8.hpp"

namespace velkor {
namespace {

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
  auto body = response->read_up_to(ncbi_body_limit);
  if (!body) return Error{"读取失败：" + body.error()};
  if (!*body) return Error{"NCBI 响应超过 8MB"};
  if (auto bad = utf8_error(**body)) return Error{"响应编码异常：" + *bad};
  return std::move(**body);
}

}  // namespace velkor
