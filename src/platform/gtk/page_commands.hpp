#pragma once
// Page invocations as the shell receives them: the checks in their order, then the
// shell's own operations or the program's command handler.
typedef struct _JSCValue JSCValue;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace velkor::gtk {

// The content manager's "script-message-with-reply-received" handler; the window record
// is the data. Every message is answered exactly once.
int on_script_message_with_reply_received(WebKitUserContentManager* content, JSCValue* message,
                                          WebKitScriptMessageReply* reply, void* data);

}  // namespace velkor::gtk
