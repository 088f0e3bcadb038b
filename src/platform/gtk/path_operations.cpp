/*
 * Answers the page's "path" operations by checking the arguments and passing the text to the
 * path_text functions, wrapping each result as JSON.
 */
#include "platform/gtk/shell_operations.hpp"
#include "util/path_text.hpp"

// The "path" operations: arguments in, the text rules of util/path_text out.

namespace velkor::gtk {
namespace {

template <class Answer>
Expected<Json> with_path(const Json& args, Answer answer) {
  Expected<std::string> text = string_argument(args, "path");
  // A missing or non-string "path" becomes the operation's error.
  if (!text) return Error{text.error()};
  return Json(answer(*text));
}

Expected<Json> joined(const Json& args) {
  auto parts = args.find("paths");
  // A non-array, and below any non-string element, rejects the whole call; an empty array goes to
  // join as it is.
  if (parts == args.end() || !parts->is_array()) return Error{"argument paths must be an array of strings"};
  std::vector<std::string> texts;
  for (const Json& part : *parts) {
    if (!part.is_string()) return Error{"argument paths must be an array of strings"};
    texts.push_back(part.get<std::string>());
  }
  return Json(path_text::join(texts));
}

}  // namespace

OperationResult path_operation(std::string_view operation, const Json& args) {
  if (operation == "basename") {
    auto ext = args.find("ext");
    // A missing or non-string "ext" is ignored and treated as no suffix.
    const std::string suffix = ext != args.end() && ext->is_string() ? ext->get<std::string>() : "";
    return with_path(args, [&](const std::string& p) { return path_text::basename(p, suffix); });
  }
  if (operation == "dirname") return with_path(args, [](const std::string& p) { return path_text::dirname(p); });
  if (operation == "extname") return with_path(args, [](const std::string& p) { return path_text::extname(p); });
  if (operation == "normalize") return with_path(args, [](const std::string& p) { return path_text::normalize(p); });
  if (operation == "is_absolute")
    return with_path(args, [](const std::string& p) { return path_text::is_absolute(p); });
  if (operation == "join") return joined(args);
  // Any other name is unimplemented.
  return std::nullopt;
}

}  // namespace velkor::gtk
