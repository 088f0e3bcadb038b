#include "shell/navigation.hpp"

#include "config/constants.hpp"

namespace velkor {

bool navigation_keeps(const Url& url) {
  // Whole-text comparison: a longer name or a trailing dot is another host.
  if (url.host == service_host || url.host == bare_domain) return true;
  return url.scheme != "http" && url.scheme != "https";
}

bool navigation_filter(Shell& shell, const Url& url) {
  if (navigation_keeps(url)) return true;
  shell.open_with_system(url.text);
  return false;
}

}  // namespace velkor
