/*
 * Handles "/"-separated paths as text alone, with no file-system access. trimmed and last_name
 * strip trailing separators and find the final name, which basename, dirname and extname build on.
 * join and normalize resolve "." and ".." by text only.
 */
#include "util/path_text.hpp"

namespace velkor::path_text {
namespace {

// The path without its trailing separators; a path of separators alone keeps one.
std::string_view trimmed(std::string_view path) {
  const size_t end = path.find_last_not_of('/');
  if (end == std::string_view::npos) return path.substr(0, 1);
  return path.substr(0, end + 1);
}

std::string_view last_name(std::string_view path) {
  const std::string_view trim = trimmed(path);
  if (trim == "/") return {};
  const size_t slash = trim.rfind('/');
  return slash == std::string_view::npos ? trim : trim.substr(slash + 1);
}

}  // namespace

std::string basename(std::string_view path, std::string_view suffix) {
  std::string_view name = last_name(path);
  // The name must be longer than the suffix, so basename(".txt", ".txt") stays ".txt".
  if (!suffix.empty() && name.size() > suffix.size() && name.ends_with(suffix)) name.remove_suffix(suffix.size());
  return std::string(name);
}

std::string dirname(std::string_view path) {
  if (path.empty()) return ".";
  std::string_view rest = trimmed(path);
  if (rest == "/") return "/";
  const size_t slash = rest.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // Trimming again drops the separators before the last name: "/a/b/" gives "/a", and "/a" gives
  // "/", since a run of separators keeps one.
  rest = trimmed(rest.substr(0, slash + 1));
  return std::string(rest);
}

std::string extname(std::string_view path) {
  const std::string_view name = last_name(path);
  const size_t dot = name.rfind('.');
  // The extension comes back without its dot, "gz" for "x.tar.gz", and a leading dot as in
  // ".profile" marks no extension.
  if (dot == std::string_view::npos || dot == 0 || name == "..") return "";
  return std::string(name.substr(dot + 1));
}

std::string normalize(std::string_view path) {
  if (path.empty()) return ".";
  const bool absolute = is_absolute(path);
  std::vector<std::string_view> names;
  for (size_t at = 0; at <= path.size();) {
    size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view name = path.substr(at, end - at);
    at = end + 1;
    if (name.empty() || name == ".") continue;
    // A ".." cancels the name before it. With nothing to cancel it is kept in a relative path and
    // dropped at the root, so "a/../../b" gives "../b" and "/../x" gives "/x".
    if (name != "..")
      names.push_back(name);
    else if (!names.empty() && names.back() != "..")
      names.pop_back();
    else if (!absolute)
      names.push_back(name);
  }
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += '/';
    out += names[i];
  }
  if (out.empty()) out.push_back('.');
  // A trailing separator on the input survives, so "a/../" gives "./".
  if (path.back() == '/' && out.back() != '/') out += '/';
  return out;
}

std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return normalize(joined);
}

bool is_absolute(std::string_view path) { return path.starts_with('/'); }

}  // namespace velkor::path_text
