/*
 * Opens a target with the system's default handler, passing text that already has a URI scheme as
 * it is and turning anything else into the file URI of its absolute path.
 */
#include "platform/gtk/system_opener.hpp"

#include <gio/gio.h>

#include <filesystem>

namespace velkor::gtk {

bool open_with_default_handler(const std::string& target) {
  // An empty target opens nothing.
  if (target.empty()) return false;
  std::string uri;
  if (char* scheme = g_uri_parse_scheme(target.c_str())) {
    g_free(scheme);
    uri = target;
  } else {
    std::error_code ec;
    const std::filesystem::path path = std::filesystem::absolute(target, ec);
    if (ec) return false;
    gchar* file_uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!file_uri) return false;
    uri = file_uri;
    g_free(file_uri);
  }
  GError* error = nullptr;
  const bool ok = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error);
  if (error) g_error_free(error);
  return ok;
}

}  // namespace velkor::gtk
