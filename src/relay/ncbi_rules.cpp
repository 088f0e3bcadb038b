#include "config/constants.hpp"
#include "relay/ncbi_fetch.hpp"

namespace velkor {

Expected<Url> check_ncbi_url(std::string_view url) {
  auto parsed = parse_url(url);
  if (!parsed) return Error{"URL 无效：" + parsed.error()};
  if (parsed->scheme != "https") return Error{"仅允许 https 请求"};
  if (parsed->host != eutils_host) return Error{"仅允许 NCBI E-utilities"};
  if (parsed->path.compare(0, ncbi_path_prefix.size(), ncbi_path_prefix) != 0) {
    return Error{"仅允许 E-utilities 接口路径"};
  }
  return parsed;
}

}  // namespace velkor
