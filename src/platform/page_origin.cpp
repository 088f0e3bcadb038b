#include "platform/page_origin.hpp"

#include "config/constants.hpp"
#include "config/page_store.hpp"
#include "platform/url/url.hpp"

namespace velkor {
namespace {

std::string_view without_fragment(std::string_view url) { return url.substr(0, url.find('#')); }

}  // namespace

std::optional<Origin> page_api_origin(std::string_view url) {
  if (url.starts_with(std::string(local_origin) + "/")) return Origin::Local;
  auto parsed = parse_url(url);
  if (!parsed || parsed->scheme != "https" || (parsed->host != service_host && parsed->host != bare_domain))
    return std::nullopt;
  // The parsed text leaves out the default port: anything between host and path (a port,
  // user information) means another address.
  if (!parsed->text.starts_with("https://" + parsed->host + "/")) return std::nullopt;
  return Origin::Remote;
}

std::optional<CallerPage> calling_page(std::string_view view_url, std::string_view document_url) {
  if (view_url.empty() || without_fragment(view_url) != without_fragment(document_url)) return std::nullopt;
  const std::optional<Origin> origin = page_api_origin(document_url);
  if (!origin) return std::nullopt;
  return CallerPage{*origin, std::string(document_url)};
}

}  // namespace velkor
