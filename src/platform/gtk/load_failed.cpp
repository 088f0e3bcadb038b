#include "platform/gtk/load_failed.hpp"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

namespace velkor::gtk {
namespace {

LoadFailure::Kind kind_of(const GError* error) {
  if (error->domain == G_RESOLVER_ERROR) return LoadFailure::Kind::HostNotFound;
  if (error->domain == G_TLS_ERROR || error->domain == g_quark_from_static_string("soup-tls-error"))
    return LoadFailure::Kind::SecureConnection;
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_TIMED_OUT: return LoadFailure::Kind::TimedOut;
      case G_IO_ERROR_CONNECTION_REFUSED:
      case G_IO_ERROR_HOST_UNREACHABLE:
      case G_IO_ERROR_NETWORK_UNREACHABLE:
      case G_IO_ERROR_CONNECTION_CLOSED:
        return LoadFailure::Kind::ConnectionFailed;
      default: break;
    }
  }
  return LoadFailure::Kind::Other;
}

}  // namespace

bool show_load_failed_page(WindowRecord& record, const char* failing_uri, const GError* error) {
  if (!record.on_load_failed || !failing_uri) return false;
  const std::string page = record.on_load_failed({kind_of(error), failing_uri, error->message ? error->message : ""});
  // The failed address stays the view's address, so history and reload keep it. The page's
  // own base is about:blank, outside the origins that get the page API's bridge: no call
  // of the page can reach the program.
  webkit_web_view_load_alternate_html(record.view, page.c_str(), failing_uri, nullptr);
  return true;
}

}  // namespace velkor::gtk
