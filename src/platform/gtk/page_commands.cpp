#include "platform/gtk/page_commands.hpp"

#include <webkit2/webkit2.h>

#include "config/constants.hpp"
#include "config/page_store.hpp"
#include "config/permissions.hpp"
#include "platform/gtk/gtk_shell.hpp"
#include "platform/gtk/main_thread.hpp"
#include "platform/gtk/shell_operations.hpp"

namespace velkor::gtk {
namespace {

// Far above any command's arguments; refuses a page that floods the channel.
constexpr size_t largest_invocation = 4u << 20;
constexpr std::string_view plugin_prefix = "plugin:";

// The page that made a call.
struct CallerPage {
  Origin origin;
  std::string url;
};

// The channel to one pending page call, used once, on the main thread.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

void answer_on_main(PendingReply* pending, bool ok, const std::string& text) {
  if (ok) {
    JSCValue* value = jsc_value_new_string(pending->context, text.c_str());
    webkit_script_message_reply_return_value(pending->reply, value);
    g_object_unref(value);
  } else {
    webkit_script_message_reply_return_error_message(pending->reply, text.c_str());
  }
  webkit_script_message_reply_unref(pending->reply);
  g_object_unref(pending->context);
  delete pending;
}

// Answers travel as compact JSON text, from whichever thread settles the call.
Reply make_reply(WebKitScriptMessageReply* reply, JSCValue* message) {
  auto* pending = new PendingReply{webkit_script_message_reply_ref(reply),
                                   JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))};
  return Reply([pending](bool ok, const Json& value) {
    std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (on_main_thread())
      answer_on_main(pending, ok, text);
    else
      post_to_main([pending, ok, text = std::move(text)] { answer_on_main(pending, ok, text); });
  });
}

// The top-level document that sent the call: a local page or a page of the service's
// host or the maker's bare domain. Nothing for any other page.
std::optional<CallerPage> allowed_sender(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  if (!uri) return std::nullopt;
  const std::string text = uri;
  if (text.rfind(std::string(local_origin) + "/", 0) == 0) return CallerPage{Origin::Local, text};
  auto url = parse_url(text);
  if (url && (url->scheme == "https" || url->scheme == "http") &&
      (url->host == service_host || url->host == bare_domain))
    return CallerPage{Origin::Remote, text};
  return std::nullopt;
}

std::optional<std::string> message_text(JSCValue* message) {
  if (!jsc_value_is_string(message)) return std::nullopt;
  char* text = jsc_value_to_string(message);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

void run_plugin(WindowRecord& record, const std::string& name, const Json& args, const CallerPage& caller,
                Reply& reply) {
  const std::string_view rest = std::string_view(name).substr(plugin_prefix.size());
  const size_t bar = rest.find('|');
  const std::string_view group = rest.substr(0, bar);
  const std::string_view operation = bar == rest.npos ? std::string_view() : rest.substr(bar + 1);
  if (!record.shell->context().permissions.permits(name, record.label, record.label, caller.origin, caller.url)) {
    reply.reject("Command " + name + " not allowed by ACL");
    return;
  }
  run_shell_operation(record, group, operation, args, reply);
}

// The checks in their order: key, sender, then the kind of command.
void handle_invocation(WindowRecord& record, const std::optional<std::string>& text, Reply reply) {
  if (!text) return reply.reject("invalid invocation: not a text");
  if (text->size() > largest_invocation) return reply.reject("invalid invocation: larger than 4 MiB");
  const Json message = Json::parse(*text, nullptr, false);
  if (!message.is_object()) return reply.reject("invalid invocation: not a JSON object");

  const Json& command = message.contains("cmd") ? message["cmd"] : Json();
  const std::string name = command.is_string() ? command.get<std::string>() : std::string();
  const std::string named = "Command " + (name.empty() ? std::string("(unnamed)") : name);

  const auto key = message.find("key");
  if (key == message.end() || !key->is_string() || *key != record.shell->invocation_key())
    return reply.reject(named + " not allowed: invalid invocation key");
  const std::optional<CallerPage> caller = allowed_sender(record.view);
  if (!caller) return reply.reject(named + " not allowed from this page");
  if (name.empty()) return reply.reject("invalid invocation: no command name");
  const Json args = message.contains("args") ? message["args"] : Json::object();
  if (!args.is_object()) return reply.reject(named + " takes an object of named arguments");

  if (name.rfind(plugin_prefix, 0) == 0) return run_plugin(record, name, args, *caller, reply);

  Invocation invocation{name, args, record.label, std::move(reply)};
  const Handlers& handlers = record.shell->handlers();
  const bool taken = handlers.command && handlers.command(*record.shell, std::move(invocation));
  // A command the handler did not take still holds its reply.
  if (!taken) invocation.reply.reject(named + " not found");
}

}  // namespace

int on_script_message_with_reply_received(WebKitUserContentManager*, JSCValue* message,
                                          WebKitScriptMessageReply* reply, void* data) {
  auto& record = *static_cast<WindowRecord*>(data);
  handle_invocation(record, message_text(message), make_reply(reply, message));
  return TRUE;
}

}  // namespace velkor::gtk
