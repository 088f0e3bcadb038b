#include "shell/load_failed_page.hpp"

#include <string_view>

#include "config/constants.hpp"
#include "util/text.hpp"

namespace velkor {

// ui/load-failed.html.in, compiled in by the build (generated/load_failed_template.cpp).
extern const std::string_view load_failed_template;

namespace {

std::string_view reason(LoadFailure::Kind kind) {
  switch (kind) {
    case LoadFailure::Kind::HostNotFound: return "找不到服务器：无法解析该地址的主机名。";
    case LoadFailure::Kind::ConnectionFailed: return "无法连接到服务器。";
    case LoadFailure::Kind::TimedOut: return "连接服务器超时。";
    case LoadFailure::Kind::SecureConnection: return "无法与服务器建立安全连接。";
    case LoadFailure::Kind::Other: break;
  }
  return "页面加载失败。";
}

// Retrying loads the failed address; one that is not a web address (the shell only ever
// reports web addresses) gives way to the site's.
std::string retry_address(const std::string& address) {
  auto url = parse_url(address);
  if (url && (url->scheme == "https" || url->scheme == "http")) return url->text;
  return std::string(site_url);
}

void fill(std::string& page, std::string_view name, const std::string& value) {
  const std::string marker = "{{" + std::string(name) + "}}";
  for (auto at = page.find(marker); at != std::string::npos; at = page.find(marker, at + value.size()))
    page.replace(at, marker.size(), value);
}

}  // namespace

std::string load_failed_page(const LoadFailure& failure) {
  std::string page(load_failed_template);
  fill(page, "reason", html_escape(reason(failure.kind)));
  fill(page, "address", html_escape(to_valid_utf8(failure.address)));
  fill(page, "detail", html_escape(to_valid_utf8(failure.detail)));
  fill(page, "retry", html_escape(retry_address(failure.address)));
  return page;
}

}  // namespace velkor
