#include "platform/gtk/web_view_signals.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "config/page_store.hpp"
#include "platform/gtk/load_failed.hpp"
#include "platform/gtk/page_events.hpp"
#include "platform/gtk/script_dialogs.hpp"
#include "platform/gtk/system_opener.hpp"
#include "platform/url/url.hpp"
#include "util/fatal.hpp"

// WebKit 2.50 tells a navigation action of the top frame from one of an embedded frame
// by nothing, so the handler is asked where WebKit does tell: the response of the
// top frame's main resource (local pages get one too), each server redirect of the top
// frame ("load-changed" REDIRECTED fires for the top frame only), a top-frame load that
// fails before any response, and new-window requests, which always open a top-level
// context. An embedded frame's loads therefore never reach the handler. Nor does a
// navigation to about:srcdoc say whether it is an embedded frame's, whose srcdoc document
// loads, or the top frame's, which WebKit shows as an empty page: the top frame's is undone
// once it has come in ("load-changed" COMMITTED, which fires for the top frame only).

namespace velkor::gtk {
namespace {

bool has_scheme(const char* uri, std::string_view scheme) {
  return g_ascii_strncasecmp(uri, scheme.data(), scheme.size()) == 0 && uri[scheme.size()] == ':';
}

bool is_web_address(const char* uri) { return has_scheme(uri, "http") || has_scheme(uri, "https"); }

// The program's local pages: a window with a navigation handler shows web pages only, so
// that no page of the web, nor any frame in it, can put a local page (and its commands) there.
bool refuses_local_page(const WindowRecord& record, const char* uri) {
  return record.on_navigation && uri && has_scheme(uri, local_scheme);
}

bool is_srcdoc(const char* uri) { return uri && g_ascii_strcasecmp(uri, "about:srcdoc") == 0; }

// An about: page in such a window: at the top it would empty the window (a frame of another
// host can send the top there), and WebKit does not say which frame a navigation is for, so
// every frame is refused one. A frame made without an address keeps its initial empty
// document, which no navigation makes; a frame's srcdoc document still loads, and the top
// frame is brought back from one (leave_srcdoc_at_top).
bool refuses_about_page(const WindowRecord& record, const char* uri) {
  return record.on_navigation && uri && has_scheme(uri, "about") && !is_srcdoc(uri);
}

// The top frame of such a window has come to about:srcdoc, an empty page at the top (a frame
// of another host can send it there, and 刷新 would keep it): the window goes back to the
// page it left, which WebKit restores as it was when it kept it, or loads that page's address
// again when the move replaced its entry in the history.
void leave_srcdoc_at_top(WindowRecord& record) {
  WebKitBackForwardListItem* back =
      webkit_back_forward_list_get_back_item(webkit_web_view_get_back_forward_list(record.view));
  if (back && record.shown_url == webkit_back_forward_list_item_get_uri(back)) {
    webkit_web_view_go_back(record.view);
  } else if (!record.shown_url.empty()) {
    webkit_web_view_load_uri(record.view, record.shown_url.c_str());
  }
}

// A page made by a document as a blob: address takes the top only when the handler keeps
// that document's origin, the address after "blob:"; an opaque origin ("null") is no URL.
bool keeps_blob_origin(const WindowRecord& record, const char* uri) {
  const char* origin = uri + std::string_view("blob:").size();
  if (has_scheme(origin, local_scheme) || !record.keeps_origin) return false;
  auto url = parse_url(origin);
  return url && record.keeps_origin(*url);
}

// Asks the window's navigation handler about a top-level address; true lets it load.
// An address that does not parse is not loaded, since the handler cannot judge it; one
// written as a web address goes to the system's browser as written, as the handler sends
// every web address it cannot keep. The handler answers the same for the same address,
// so the address it passed last is not asked about again.
bool top_level_allowed(WindowRecord& record, const char* uri) {
  if (!record.on_navigation || !uri) return true;
  if (refuses_local_page(record, uri) || refuses_about_page(record, uri)) return false;
  if (has_scheme(uri, "blob")) return keeps_blob_origin(record, uri);
  if (record.passed_url == uri) return true;
  auto url = parse_url(uri);
  if (!url) {
    if (is_web_address(uri)) open_with_default_handler(uri);
    return false;
  }
  if (!record.on_navigation(*url)) return false;
  record.passed_url = uri;
  return true;
}

// A request for a new window loads in this window when it is a web address that the
// handler allows; this shell never opens a second window for a page. Every other scheme
// is dropped: loaded here, a javascript: or data: address from any frame would run in
// the window's top page, and a file or local page would replace it.
void open_in_place(WindowRecord& record, const char* uri) {
  if (!uri || !is_web_address(uri)) return;
  if (!top_level_allowed(record, uri)) return;
  webkit_web_view_load_uri(record.view, uri);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto& record = *static_cast<WindowRecord*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      // Any frame's: a local or about: page is refused before it is even asked for.
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (!refuses_local_page(record, uri) && !refuses_about_page(record, uri)) return FALSE;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      webkit_policy_decision_ignore(decision);
      open_in_place(record, uri.c_str());
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
      const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
      if (top_level_allowed(record, uri)) return FALSE;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// window.open(): the same as a new-window request; no web view is made.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto& record = *static_cast<WindowRecord*>(data);
  const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  open_in_place(record, uri.c_str());
  return nullptr;
}

void report_load(WindowRecord& record, PageLoad event) {
  if (!record.on_page_load) return;
  const char* uri = webkit_web_view_get_uri(record.view);
  record.on_page_load(event, uri ? uri : "");
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto& record = *static_cast<WindowRecord*>(data);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      report_load(record, PageLoad::Started);
      break;
    case WEBKIT_LOAD_REDIRECTED:
      if (!top_level_allowed(record, webkit_web_view_get_uri(view))) webkit_web_view_stop_loading(view);
      break;
    case WEBKIT_LOAD_COMMITTED: {
      forget_listeners(record);  // a new document has registered none yet
      const char* uri = webkit_web_view_get_uri(view);
      if (!record.on_navigation || !uri) break;
      if (is_srcdoc(uri)) {
        leave_srcdoc_at_top(record);
      } else {
        record.shown_url = uri;
      }
      break;
    }
    case WEBKIT_LOAD_FINISHED:
      report_load(record, PageLoad::Finished);
      break;
  }
}

// A top-frame load that fails before its response (no such host, refused connection)
// was never judged; an address the handler refuses shows no error page then, and one it
// lets through shows the window's own page.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent event, gchar* failing_uri, GError* error,
                        gpointer data) {
  auto& record = *static_cast<WindowRecord*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) return FALSE;
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
    return FALSE;
  if (!top_level_allowed(record, failing_uri)) return TRUE;
  if (!show_load_failed_page(record, failing_uri, error)) return FALSE;
  record.staging.load_replaced = true;  // the page shown in its place is what the window waits for
  return TRUE;
}

}  // namespace

void connect_web_view_signals(WindowRecord& record) {
  GObject* view = G_OBJECT(record.view);
  g_signal_connect(view, "decide-policy", G_CALLBACK(guarded_entry<on_decide_policy>), &record);
  g_signal_connect(view, "create", G_CALLBACK(guarded_entry<on_create>), &record);
  g_signal_connect(view, "load-changed", G_CALLBACK(guarded_entry<on_load_changed>), &record);
  g_signal_connect(view, "load-failed", G_CALLBACK(guarded_entry<on_load_failed>), &record);
  g_signal_connect(view, "script-dialog", G_CALLBACK(guarded_entry<on_script_dialog>), &record);
}

}  // namespace velkor::gtk
