#pragma once
// Paths as text, with '/' as the separator: what pages get from the shell's "path"
// operations. Nothing is read from the disk, and the results follow the rules of the path
// module that web pages know: trailing separators are ignored when naming the last part,
// ".." stays where nothing is left to remove, and the empty path stands for ".".
#include <string>
#include <string_view>
#include <vector>

namespace velkor::path_text {

// The last name, trailing separators ignored ("a/b/" → "b"; "/" and "" → ""), without
// `suffix` when it ends with it and is longer than it.
std::string basename(std::string_view path, std::string_view suffix = {});
// All but the last name and the separators before it ("a/b/" → "a", "a" → ".", "/a" → "/").
std::string dirname(std::string_view path);
// The last name's text after its last dot, without the dot; "" when it has none, or
// when its only dot leads it (".bashrc").
std::string extname(std::string_view path);
// "." and empty parts gone, ".." taking off the name before it (at the root it goes),
// a trailing separator kept; "" becomes ".".
std::string normalize(std::string_view path);
// The non-empty parts with one separator between them, normalized; no part restarts
// the path from the root ("a" and "/b" → "a/b").
std::string join(const std::vector<std::string>& parts);
bool is_absolute(std::string_view path);

}  // namespace velkor::path_text
