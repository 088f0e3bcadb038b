#include "platform/gtk/load_script.hpp"

#include <webkit2/webkit2.h>

namespace velkor::gtk {

void replace_load_script(WindowRecord& record, const std::string& source) {
  if (record.load_script != nullptr) webkit_user_content_manager_remove_script(record.content, record.load_script);
  record.load_script = nullptr;
  if (source.empty()) return;
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(record.content, script);
  record.load_script = script;
  webkit_user_script_unref(script);  // the content manager keeps it
}

}  // namespace velkor::gtk
