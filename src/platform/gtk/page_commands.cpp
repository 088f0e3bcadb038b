#include "platform/gtk/page_commands.hpp"

#include <webkit2/webkit2.h>

#include "config/permissions.hpp"
#include "platform/gtk/gtk_shell.hpp"
#include "platform/gtk/main_thread.hpp"
#include "platform/gtk/shell_operations.hpp"
#include "platform/page_origin.hpp"
#include "util/json_depth.hpp"

namespace velkor::gtk {
namespace {

// Far above any command's arguments; refuses a page that floods the channel.
constexpr size_t largest_invocation = 4u << 20;
// Far above any command's arguments too, and far below what copying or freeing the
// parsed value, which recurses, could survive.
constexpr size_t deepest_invocation = 64;
constexpr std::string_view plugin_prefix = "plugin:";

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

// What the bridge posts: the call's JSON text and the address of the document that sent
// it, read in the bridge's own world, where no page script can change it.
struct PostedCall {
  std::string text;
  std::string document;
};

std::optional<std::string> string_property(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::optional<std::string> out;
  if (value && jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    out = text ? text : "";
    g_free(text);
  }
  if (value) g_object_unref(value);
  return out;
}

std::optional<PostedCall> posted_call(JSCValue* message) {
  if (!jsc_value_is_object(message)) return std::nullopt;
  auto text = string_property(message, "call");
  auto document = string_property(message, "document");
  if (!text || !document) return std::nullopt;
  return PostedCall{std::move(*text), std::move(*document)};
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

// The checks in their order: size and depth, key, sender, command name, then arguments;
// nothing walks the parsed value before the key and the name are known to be good.
void handle_invocation(WindowRecord& record, const std::optional<PostedCall>& call, Reply reply) {
  if (!call) return reply.reject("invalid invocation: not a text");
  const std::string& text = call->text;
  if (text.size() > largest_invocation) return reply.reject("invalid invocation: larger than 4 MiB");
  if (!json_nesting_within(text, deepest_invocation))
    return reply.reject("invalid invocation: nested deeper than " + std::to_string(deepest_invocation) + " levels");
  const Json message = Json::parse(text, nullptr, false);
  if (!message.is_object()) return reply.reject("invalid invocation: not a JSON object");

  const auto command = message.find("cmd");
  const bool named_by_text = command != message.end() && command->is_string();
  const std::string name = named_by_text ? command->get<std::string>() : std::string();
  const std::string named = "Command " + (name.empty() ? std::string("(unnamed)") : name);

  const auto key = message.find("key");
  if (key == message.end() || !key->is_string() || *key != record.shell->invocation_key())
    return reply.reject(named + " not allowed: invalid invocation key");
  const char* view_uri = webkit_web_view_get_uri(record.view);
  const std::optional<CallerPage> caller = calling_page(view_uri ? view_uri : "", call->document);
  if (!caller) return reply.reject(named + " not allowed from this page");
  if (name.empty()) return reply.reject("invalid invocation: no command name");
  const auto given = message.find("args");
  const Json args = given == message.end() ? Json::object() : *given;
  if (!args.is_object()) return reply.reject(named + " takes an object of named arguments");

  if (name.rfind(plugin_prefix, 0) == 0) return run_plugin(record, name, args, *caller, reply);

  Invocation invocation{name, args, record.label, std::move(reply)};
  const Handlers& handlers = record.shell->handlers();
  const bool taken = handlers.command && handlers.command(*record.shell, invocation);
  // A command the handler did not take still holds its reply.
  if (!taken) invocation.reply.reject(named + " not found");
}

}  // namespace

int on_script_message_with_reply_received(WebKitUserContentManager*, JSCValue* message,
                                          WebKitScriptMessageReply* reply, void* data) {
  auto& record = *static_cast<WindowRecord*>(data);
  handle_invocation(record, posted_call(message), make_reply(reply, message));
  return TRUE;
}

}  // namespace velkor::gtk
