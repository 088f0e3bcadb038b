#include <filesystem>

#include "platform/gtk/shell_operations.hpp"

// The pure path operations: text in, text out, nothing read from the disk.

namespace velkor::gtk {
namespace {

using std::filesystem::path;

Expected<Json> with_path(const Json& args, Json (*answer)(const path&, const Json&)) {
  Expected<std::string> text = string_argument(args, "path");
  if (!text) return Error{text.error()};
  return answer(path(*text), args);
}

Json basename_of(const path& p, const Json& args) {
  std::string name = p.filename().string();
  if (name.empty()) name = p.parent_path().filename().string();  // "a/b/" names "b"
  auto ext = args.find("ext");
  if (ext != args.end() && ext->is_string()) {
    const std::string suffix = ext->get<std::string>();
    if (!suffix.empty() && name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      name.resize(name.size() - suffix.size());
  }
  return name;
}

Json dirname_of(const path& p, const Json&) {
  path trimmed = p;
  if (!p.has_filename() && p.has_relative_path()) trimmed = p.parent_path();
  const path parent = trimmed.parent_path();
  return parent.empty() ? "." : parent.string();
}

Json extname_of(const path& p, const Json&) {
  const std::string ext = p.extension().string();
  return ext.empty() ? std::string() : ext.substr(1);
}

Json normalized(const path& p, const Json&) {
  const path normal = p.lexically_normal();
  return normal.empty() ? "." : normal.string();
}

Json absolute(const path& p, const Json&) { return p.is_absolute(); }

Expected<Json> joined(const Json& args) {
  auto parts = args.find("paths");
  if (parts == args.end() || !parts->is_array()) return Error{"argument paths must be an array of strings"};
  path out;
  for (const Json& part : *parts) {
    if (!part.is_string()) return Error{"argument paths must be an array of strings"};
    out /= part.get<std::string>();
  }
  const path normal = out.lexically_normal();
  return Json(normal.empty() ? "." : normal.string());
}

}  // namespace

OperationResult path_operation(std::string_view operation, const Json& args) {
  if (operation == "basename") return with_path(args, basename_of);
  if (operation == "dirname") return with_path(args, dirname_of);
  if (operation == "extname") return with_path(args, extname_of);
  if (operation == "normalize") return with_path(args, normalized);
  if (operation == "is_absolute") return with_path(args, absolute);
  if (operation == "join") return joined(args);
  return std::nullopt;
}

}  // namespace velkor::gtk
