#include "platform/gtk/page_api.hpp"

#include <webkit2/webkit2.h>

#include "config/constants.hpp"
#include "config/page_store.hpp"
#include "platform/gtk/gtk_shell.hpp"
#include "platform/gtk/page_api_scripts.hpp"
#include "platform/gtk/page_commands.hpp"
#include "util/fatal.hpp"

namespace velkor::gtk {
namespace {

// The origins whose top-level documents get the bridge: the local pages and the
// service's site over https. A cleartext page is anyone's on the network path.
std::vector<std::string> bridge_origins() {
  std::vector<std::string> origins{std::string(local_origin) + "/*"};
  for (std::string_view host : {service_host, bare_domain}) origins.push_back("https://" + std::string(host) + "/*");
  return origins;
}

void add_script(WebKitUserContentManager* content, WebKitUserScript* script) {
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

}  // namespace

void install_page_api(WindowRecord& record) {
  if (!record.shell->context().config.global_page_api) return;
  add_script(record.content,
             webkit_user_script_new(page_api_script(record.shell->invocation_key()).c_str(),
                                    WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));

  const std::vector<std::string> origins = bridge_origins();
  std::vector<const gchar*> allow;
  for (const std::string& origin : origins) allow.push_back(origin.c_str());
  allow.push_back(nullptr);
  add_script(record.content,
             webkit_user_script_new_for_world(bridge_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, bridge_world,
                                              allow.data(), nullptr));

  // Registered in the bridge's world only: no frame and no page script can post to it.
  webkit_user_content_manager_register_script_message_handler_with_reply(record.content, message_handler,
                                                                         bridge_world);
  g_signal_connect(record.content, "script-message-with-reply-received::velkor",
                   G_CALLBACK(guarded_entry<on_script_message_with_reply_received>), &record);
}

}  // namespace velkor::gtk
