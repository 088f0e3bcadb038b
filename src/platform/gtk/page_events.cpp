/*
 * Keeps each window's listeners as per-name sets of numeric ids and answers the page's "event"
 * operations: listen adds an id, unlisten removes one, and emit or emit_to hand the event to the
 * shell. Delivery passes every matching id and the payload to the page's window.__velkorDeliver in
 * one script run, and forget_listeners empties a window's sets.
 */
#include "platform/gtk/page_events.hpp"

#include <webkit2/webkit2.h>

#include <cctype>

#include "platform/gtk/gtk_shell.hpp"
#include "platform/gtk/page_api_scripts.hpp"
#include "platform/gtk/shell_operations.hpp"

namespace velkor::gtk {
namespace {

// Shared by every window and only incremented, so no id repeats within a run; the first is 1.
long long next_listener_id = 1;

// Letters, digits and "-", "/", ":", "_", as event names are everywhere in this shell.
bool valid_event_name(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (!std::isalnum(c) && c != '-' && c != '/' && c != ':' && c != '_') return false;
  return true;
}

Expected<std::string> event_name(const Json& args) {
  Expected<std::string> name = string_argument(args, "event");
  // A missing or non-string "event" passes its error through unchanged; only a present string is
  // checked against the name rule.
  if (name && !valid_event_name(*name)) return Error{"invalid event name " + *name};
  return name;
}

Json payload_of(const Json& args) {
  auto payload = args.find("payload");
  // A call without "payload" delivers null.
  return payload == args.end() ? Json() : *payload;
}

}  // namespace

void deliver_to_listeners(WindowRecord& record, const std::string& event, const Json& payload) {
  auto it = record.listeners.find(event);
  // No script runs for an event nobody in this window listens to, including a name whose set
  // unlisten has emptied.
  if (it == record.listeners.end() || it->second.empty()) return;
  const Json message{{"event", event}, {"ids", it->second}, {"payload", payload}};
  // Serialised twice: here to compact JSON text, with invalid UTF-8 replaced rather than thrown,
  // then that text as a JSON string literal, so the page receives one string to parse.
  const Json text = message.dump(-1, ' ', false, Json::error_handler_t::replace);
  const std::string script = "window.__velkorDeliver(" + text.dump() + ")";
  // Each event is one script run in the bridge's world; runs keep their order.
  webkit_web_view_evaluate_javascript(record.view, script.c_str(), -1, bridge_world, nullptr, nullptr,
                                      nullptr, nullptr);
}

void forget_listeners(WindowRecord& record) { record.listeners.clear(); }

OperationResult event_operation(WindowRecord& caller, std::string_view operation, const Json& args) {
  if (operation == "listen") {
    Expected<std::string> name = event_name(args);
    if (!name) return Expected<Json>(Error{name.error()});
    const long long id = next_listener_id++;
    caller.listeners[*name].insert(id);
    return Expected<Json>(Json(id));
  }
  if (operation == "unlisten") {
    Expected<std::string> name = event_name(args);
    if (!name) return Expected<Json>(Error{name.error()});
    auto id = args.find("eventId");
    if (id == args.end() || !id->is_number_integer()) return Expected<Json>(Error{"argument eventId must be a whole number"});
    // An unknown name or id is no error; unlisten still answers null.
    if (auto it = caller.listeners.find(*name); it != caller.listeners.end()) it->second.erase(id->get<long long>());
    return Expected<Json>(Json());
  }
  if (operation == "emit") {
    Expected<std::string> name = event_name(args);
    if (!name) return Expected<Json>(Error{name.error()});
    caller.shell->deliver_event(*name, payload_of(args), std::nullopt);
    return Expected<Json>(Json());
  }
  if (operation == "emit_to") {
    Expected<std::string> name = event_name(args);
    if (!name) return Expected<Json>(Error{name.error()});
    Expected<std::string> target = string_argument(args, "target");
    if (!target) return Expected<Json>(Error{target.error()});
    caller.shell->deliver_event(*name, payload_of(args), *target);
    return Expected<Json>(Json());
  }
  return std::nullopt;
}

}  // namespace velkor::gtk
