#pragma once
// The shell's key-combination text ("CmdOrCtrl+Q", "Alt+Left", "F5") read into modifiers
// and a GDK key name. Pure, so that the GTK side only looks the name up.
#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velkor::gtk {

struct Accelerator {
  std::string key;  // a GDK key name: "q", "Left", "F5", "Page_Up"
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool super = false;

  bool operator==(const Accelerator&) const = default;
};

namespace accelerator_detail {

inline std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

inline std::string_view trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Sets the flag that a modifier word names; false for a word that is no modifier.
inline bool apply_modifier(std::string_view word, Accelerator& acc) {
  const std::string w = lower(word);
  if (w == "cmdorctrl" || w == "commandorcontrol" || w == "ctrl" || w == "control") {
    acc.ctrl = true;
  } else if (w == "alt" || w == "option") {
    acc.alt = true;
  } else if (w == "shift") {
    acc.shift = true;
  } else if (w == "super" || w == "meta" || w == "cmd" || w == "command") {
    acc.super = true;
  } else {
    return false;
  }
  return true;
}

// The GDK name of a key word, or nothing for a word that names no key.
inline std::optional<std::string> key_name(std::string_view word) {
  if (word.size() == 1) {
    const unsigned char c = static_cast<unsigned char>(word.front());
    if (std::isalpha(c)) return std::string(1, static_cast<char>(std::tolower(c)));
    if (std::isdigit(c)) return std::string(1, static_cast<char>(c));
    static constexpr std::pair<char, std::string_view> punctuation[] = {
        {'=', "equal"},     {'-', "minus"},        {',', "comma"},      {'.', "period"},
        {'/', "slash"},     {'\\', "backslash"},   {';', "semicolon"},  {'\'', "apostrophe"},
        {'`', "grave"},     {'[', "bracketleft"},  {']', "bracketright"}};
    for (const auto& [ch, name] : punctuation)
      if (ch == word.front()) return std::string(name);
    return std::nullopt;
  }
  const std::string w = lower(word);
  if (w.size() >= 2 && w.size() <= 3 && w.front() == 'f' &&
      std::all_of(w.begin() + 1, w.end(), [](unsigned char c) { return std::isdigit(c); }) &&
      w[1] != '0') {
    const int n = std::stoi(w.substr(1));
    // Appended, not "F" + ...: GCC 12 at -O3 reports a false -Wrestrict on the operator
    // (GCC bug 105329); the plain form can return with GCC 13.
    if (n >= 1 && n <= 24) return std::string("F").append(std::to_string(n));
    return std::nullopt;
  }
  static constexpr std::pair<std::string_view, std::string_view> named[] = {
      {"left", "Left"},         {"right", "Right"},         {"up", "Up"},
      {"down", "Down"},         {"home", "Home"},           {"end", "End"},
      {"pageup", "Page_Up"},    {"pagedown", "Page_Down"},  {"insert", "Insert"},
      {"delete", "Delete"},     {"backspace", "BackSpace"}, {"tab", "Tab"},
      {"enter", "Return"},      {"return", "Return"},       {"escape", "Escape"},
      {"esc", "Escape"},        {"space", "space"},         {"plus", "plus"},
      {"minus", "minus"},       {"arrowleft", "Left"},      {"arrowright", "Right"},
      {"arrowup", "Up"},        {"arrowdown", "Down"}};
  for (const auto& [word_name, gdk_name] : named)
    if (w == word_name) return std::string(gdk_name);
  return std::nullopt;
}

}  // namespace accelerator_detail

// Modifiers and one key joined by "+", modifiers in any order and letter case; nothing
// for a text that does not parse (the menu entry is then built without keys).
inline std::optional<Accelerator> parse_accelerator(std::string_view text) {
  using namespace accelerator_detail;
  Accelerator acc;
  std::optional<std::string> key;
  while (true) {
    const size_t plus = text.find('+');
    const std::string_view part = trim(text.substr(0, plus));
    const bool last = plus == std::string_view::npos;
    if (part.empty()) return std::nullopt;
    if (last) {
      key = key_name(part);
      break;
    }
    if (!apply_modifier(part, acc)) return std::nullopt;
    text.remove_prefix(plus + 1);
  }
  if (!key) return std::nullopt;
  acc.key = *key;
  return acc;
}

}  // namespace velkor::gtk
