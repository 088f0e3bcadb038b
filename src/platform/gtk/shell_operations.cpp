/*
 * Routes a page call "plugin:<group>|<operation>" to the group's operation function and turns its
 * result into one resolve or reject on the reply. run_group reports both whether the group is
 * installed and what the operation answered, so the caller can tell an unknown group from an
 * unknown operation.
 */
#include "platform/gtk/shell_operations.hpp"

#include "platform/gtk/gtk_shell.hpp"

namespace velkor::gtk {
namespace {

OperationResult app_operation(WindowRecord& caller, std::string_view operation) {
  const ConfigRecord& config = caller.shell->context().config;
  if (operation == "name") return Expected<Json>(Json(config.product_name));
  // "version" and "shell_version" both answer the configured version.
  if (operation == "version" || operation == "shell_version") return Expected<Json>(Json(config.version));
  if (operation == "identifier") return Expected<Json>(Json(config.identifier));
  if (operation == "supports_multiple_windows") return Expected<Json>(Json(true));
  return std::nullopt;
}

// The sets this shell installs; the granted "tray" operations find none.
OperationResult run_group(WindowRecord& caller, std::string_view group, std::string_view operation,
                          const Json& args, bool& installed) {
  // Set before dispatch so that every named group counts as installed even when its function
  // returns nothing.
  installed = true;
  if (group == "path") return path_operation(operation, args);
  if (group == "event") return event_operation(caller, operation, args);
  if (group == "window") return window_operation(caller, operation, args);
  if (group == "webview") return webview_operation(caller, operation, args);
  if (group == "app") return app_operation(caller, operation);
  // Installed, with nothing a page of this program needs implemented.
  for (std::string_view name : {"resources", "image", "menu", "dialog", "opener"})
    if (group == name) return std::nullopt;
  // Any other group, "tray" among them, is not installed.
  installed = false;
  return std::nullopt;
}

}  // namespace

Expected<std::string> string_argument(const Json& args, const char* name) {
  auto it = args.find(name);
  if (it == args.end()) return Error{std::string("missing argument ") + name};
  if (!it->is_string()) return Error{std::string("argument ") + name + " must be a string"};
  return it->get<std::string>();
}

void run_shell_operation(WindowRecord& caller, std::string_view group, std::string_view operation,
                         const Json& args, Reply& reply) {
  const std::string name = "plugin:" + std::string(group) + "|" + std::string(operation);
  bool installed = false;
  OperationResult result = run_group(caller, group, operation, args, installed);
  // The checks go in this order: for group "tray" the reply is "plugin tray not found", for
  // "menu|x" it is "Command plugin:menu|x is not implemented by this shell", and an operation's
  // own error follows the command name.
  if (!installed) return reply.reject("plugin " + std::string(group) + " not found");
  if (!result) return reply.reject("Command " + name + " is not implemented by this shell");
  if (!result->ok()) return reply.reject("Command " + name + ": " + result->error());
  reply.resolve(result->value());
}

}  // namespace velkor::gtk
