#include "platform/gtk/load_script.hpp"

#include <webkit2/webkit2.h>

namespace velkor::gtk {
namespace {

// The content manager keeps a script's contents but not the handle that removes it
// again; the handle lives on the manager under this key.
constexpr char load_script_key[] = "velkor-load-script";

}  // namespace

void replace_load_script(WindowRecord& record, const std::string& source) {
  GObject* content = G_OBJECT(record.content);
  if (auto* old = static_cast<WebKitUserScript*>(g_object_get_data(content, load_script_key)))
    webkit_user_content_manager_remove_script(record.content, old);
  WebKitUserScript* script = nullptr;
  if (!source.empty()) {
    script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(record.content, script);
  }
  // Setting the key releases the handle set before.
  g_object_set_data_full(content, load_script_key, script, reinterpret_cast<GDestroyNotify>(&webkit_user_script_unref));
}

}  // namespace velkor::gtk
