/*
 * Applies the text-level parts of the URL Standard: trimming input, finding the scheme,
 * percent-encoding by encode set, resolving dot segments and canonicalising ports. The functions
 * keep no state; normalise_path builds on append_encoded and the dot-segment tests, and parse_port
 * builds on default_port.
 */
#include "platform/url/url_parts.hpp"

#include <array>
#include <vector>

namespace velkor::url_parts {
namespace {

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Bytes below 0x20 or above 0x7e are encoded in every set, so the sets differ only in their extra
// characters, and c0_control has none.
bool needs_encoding(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7e) return true;
  const std::string_view extra = [set]() -> std::string_view {
    switch (set) {
      case EncodeSet::c0_control: return "";
      case EncodeSet::fragment: return " \"<>`";
      case EncodeSet::query: return " \"#<>";
      case EncodeSet::special_query: return " \"#<>'";
      case EncodeSet::path: return " \"#<>?`{}";
      case EncodeSet::userinfo: return " \"#<>?`{}/:;=@[\\]^|";
    }
    return "";
  }();
  return extra.find(static_cast<char>(c)) != std::string_view::npos;
}

// True for ".", "%2e" in any case: a segment that names the current directory.
bool is_single_dot(std::string_view s) {
  return s == "." || (s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] == 'e' || s[2] == 'E'));
}

// Tries every split into two single-dot spellings, so "..", ".%2e", "%2E." and "%2e%2e" all match,
// while a one-byte segment has no split point.
bool is_double_dot(std::string_view s) {
  for (std::size_t split = 1; split < s.size(); ++split) {
    if (is_single_dot(s.substr(0, split)) && is_single_dot(s.substr(split))) return true;
  }
  return false;
}

}  // namespace

void append_encoded(std::string& out, std::string_view in, EncodeSet set) {
  static constexpr char hex[] = "0123456789ABCDEF";
  for (char ch : in) {
    const auto c = static_cast<unsigned char>(ch);
    if (needs_encoding(c, set)) {
      out += '%';
      // Upper-case hex digits: byte 0xe9 becomes "%E9".
      out += hex[c >> 4];
      out += hex[c & 0xf];
    } else {
      out += ch;
    }
  }
}

std::string clean_input(std::string_view text) {
  auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && is_c0_or_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_c0_or_space(text.back())) text.remove_suffix(1);
  std::string out;
  out.reserve(text.size());
  // Inner tabs and line breaks are dropped, not encoded: "a\tb" becomes "ab".
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

std::size_t scheme_length(std::string_view text) {
  if (text.empty() || !is_ascii_alpha(text[0])) return 0;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    // Text that ends without a colon has no scheme, so "http" alone gives 0.
    if (c == ':') return i;
    if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') return 0;
  }
  return 0;
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

int default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return -1;
}

// Skips the leading '/' and splits the rest at each slash. Segments are encoded before the dot
// tests, and a dot segment at the end leaves an empty segment so the path keeps its final slash:
// "/a/b/.." pushes a and b, then pops b and adds "", giving "/a/".
std::string normalise_path(std::string_view raw, bool special) {
  if (raw.empty()) return special ? "/" : "";
  std::vector<std::string> kept;
  std::string_view rest = raw.substr(1);
  for (;;) {
    const std::size_t slash = rest.find('/');
    const bool last = slash == std::string_view::npos;
    std::string segment;
    append_encoded(segment, rest.substr(0, slash), EncodeSet::path);
    if (is_double_dot(segment)) {
      if (!kept.empty()) kept.pop_back();
      if (last) kept.emplace_back();
    } else if (is_single_dot(segment)) {
      if (last) kept.emplace_back();
    } else {
      kept.push_back(std::move(segment));
    }
    if (last) break;
    rest.remove_prefix(slash + 1);
  }
  std::string path;
  for (const auto& segment : kept) {
    path += '/';
    path += segment;
  }
  return path;
}

Expected<std::string> parse_port(std::string_view raw, std::string_view scheme) {
  // Refuses as soon as the value passes 65535, so long digit strings cannot overflow; "0080" on
  // http serialises as empty.
  if (raw.empty()) return std::string();
  unsigned long value = 0;
  for (char c : raw) {
    if (!is_ascii_digit(c)) return Error{"invalid port number"};
    value = value * 10 + static_cast<unsigned long>(c - '0');
    if (value > 65535) return Error{"invalid port number"};
  }
  if (static_cast<int>(value) == default_port(scheme)) return std::string();
  return std::to_string(value);
}

}  // namespace velkor::url_parts
