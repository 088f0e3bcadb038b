/*
 * Serves the local scheme's pages from the page store and registers that scheme with the default
 * web context. register_local_scheme hands the context a pointer to the store, so each request
 * runs on_local_request with it. The handler turns the store's status, content type and body into
 * a response read from an in-memory stream, with explicit headers.
 */
#include "platform/gtk/local_scheme.hpp"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <string>

#include "util/fatal.hpp"

namespace velkor::gtk {
namespace {

void on_local_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& store = *static_cast<const PageStore*>(data);
  LocalResponse answer = serve_local_page(store, webkit_uri_scheme_request_get_uri(request));

  const gsize size = answer.body.size();
  // g_bytes_new copies the body, so the stream stays readable after answer is destroyed when the
  // handler returns.
  GBytes* bytes = g_bytes_new(answer.body.data(), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);

  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
  // set_content_type makes no header of its own; the response takes these headers over.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
  // Only the local origin is named here, so cross-origin reads of these responses succeed for
  // local pages alone.
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(local_origin).c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

}  // namespace

void register_local_scheme(const PageStore& store) {
  const std::string scheme(local_scheme);
  WebKitWebContext* context = webkit_web_context_get_default();
  // The handler reads the store only through a const pointer; the cast just fits the gpointer
  // slot. No destroy notify is given, so nothing here ever frees the store.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), guarded_entry<on_local_request>,
                                         const_cast<PageStore*>(&store), nullptr);
  // Local pages are secure contexts and may be fetched with CORS like any origin.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace velkor::gtk
