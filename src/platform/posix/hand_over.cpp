/*
 * Packs a launch's working directory and arguments into NUL-ended fields and unpacks them again,
 * decode undoing encode.
 */
#include "platform/posix/hand_over.hpp"

#include <filesystem>

namespace velkor::posix {

HandOver this_launch(int argc, const char* const* argv) {
  HandOver hand_over{{argv, argv + argc}, {}};
  std::error_code ec;
  // When the directory cannot be read, the error code leaves an empty path, so cwd is empty.
  hand_over.cwd = std::filesystem::current_path(ec).string();
  return hand_over;
}

std::string encode_hand_over(const HandOver& hand_over) {
  std::string out = hand_over.cwd;
  out.push_back('\0');
  for (const std::string& arg : hand_over.args) {
    out += arg;
    out.push_back('\0');
  }
  return out;
}

bool decode_hand_over(const std::string& bytes, HandOver& out) {
  if (bytes.empty() || bytes.back() != '\0') return false;
  out = {};
  // The last byte is NUL, so this find always succeeds; "/home\0a\0" gives cwd "/home" and args
  // {"a"}.
  size_t start = bytes.find('\0') + 1;
  out.cwd = bytes.substr(0, start - 1);
  while (start < bytes.size()) {
    const size_t end = bytes.find('\0', start);
    out.args.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return true;
}

}  // namespace velkor::posix
