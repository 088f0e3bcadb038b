/*
 * Checks scheme, then host, then path, against the first URL and each redirect hop; check_ncbi_url
 * parses first and returns the first rule's message unchanged.
 */
#include "config/constants.hpp"
#include "relay/ncbi_fetch.hpp"

namespace velkor {

std::optional<std::string> ncbi_rule_refusal(const Url& url) {
  if (url.scheme != "https") return "仅允许 https 请求";
  if (url.host != eutils_host) return "仅允许 NCBI E-utilities";
  if (url.path.compare(0, ncbi_path_prefix.size(), ncbi_path_prefix) != 0) return "仅允许 E-utilities 接口路径";
  return std::nullopt;
}

Expected<Url> check_ncbi_url(std::string_view url) {
  auto parsed = parse_url(url);
  if (!parsed) return Error{"URL 无效：" + parsed.error()};
  if (auto refused = ncbi_rule_refusal(*parsed)) return Error{std::move(*refused)};
  return parsed;
}

}  // namespace velkor
