#pragma once
// The shell's own page operations ("plugin:<group>|<operation>") that the permission
// tables let through.
#include <optional>
#include <string>
#include <string_view>

#include "platform/gtk/window_record.hpp"
#include "util/expected.hpp"

namespace velkor::gtk {

// An operation's answer; nothing when this shell does not implement the operation.
using OperationResult = std::optional<Expected<Json>>;

// Answers the call: the operation's value, its error, "plugin {} not found" for a group
// this shell does not install, or a text naming an operation it does not implement.
void run_shell_operation(WindowRecord& caller, std::string_view group, std::string_view operation,
                         const Json& args, Reply& reply);

OperationResult path_operation(std::string_view operation, const Json& args);
OperationResult window_operation(WindowRecord& caller, std::string_view operation, const Json& args);
OperationResult webview_operation(WindowRecord& caller, std::string_view operation, const Json& args);
OperationResult event_operation(WindowRecord& caller, std::string_view operation, const Json& args);

// A member of the arguments that must be a string; an error naming it otherwise.
Expected<std::string> string_argument(const Json& args, const char* name);

}  // namespace velkor::gtk
