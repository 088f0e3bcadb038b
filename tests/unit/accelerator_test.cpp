/*
 * Checks parse_accelerator on a table of shortcut texts, each paired with the Accelerator it must
 * give or with nullopt when the text must be rejected.
 */
#include "platform/gtk/accelerator.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace velkor::gtk {
namespace {

// expected is an optional, so a parsed result and a rejection are both checked by the same
// EXPECT_EQ.
struct Case {
  const char* text;
  std::optional<Accelerator> expected;
};

// Builds the expected value with flags in the order ctrl, alt, shift, super, matching the
// aggregate's field order. For example, keys("z", true, false, true) stands for Ctrl+Shift+Z.
Accelerator keys(const char* key, bool ctrl = false, bool alt = false, bool shift = false,
                 bool super = false) {
  return Accelerator{key, ctrl, alt, shift, super};
}

// Accepted keys come out as key names such as Page_Up, Return or plus. Letters are lower-cased,
// and function keys take an upper-case F with a number from 1 to 24. Rejections cover empty parts,
// a modifier with no key, more than one key, a key before a modifier, unknown words, zero or
// zero-padded or out-of-range function numbers, and a non-ASCII letter.
TEST(Accelerator, ParsesTheShellSyntax) {
  const Case cases[] = {
      // The menu's own combinations.
      {"Alt+Home", keys("Home", false, true)},
      {"Alt+Left", keys("Left", false, true)},
      {"Alt+Right", keys("Right", false, true)},
      {"F5", keys("F5")},
      {"CmdOrCtrl+Q", keys("q", true)},
      // Modifier words, any letter case and order.
      {"CommandOrControl+Q", keys("q", true)},
      {"ctrl+q", keys("q", true)},
      {"Control+Shift+Z", keys("z", true, false, true)},
      {"Shift+Control+Z", keys("z", true, false, true)},
      {"Super+A", keys("a", false, false, false, true)},
      {"Meta+A", keys("a", false, false, false, true)},
      {"Cmd+A", keys("a", false, false, false, true)},
      {"Option+A", keys("a", false, true)},
      {"Ctrl+Ctrl+A", keys("a", true)},
      {" Ctrl + A ", keys("a", true)},
      // Keys: letters lower-cased, digits, function keys, names and aliases.
      {"A", keys("a")},
      {"0", keys("0")},
      {"F1", keys("F1")},
      {"f12", keys("F12")},
      {"F24", keys("F24")},
      {"PageUp", keys("Page_Up")},
      {"PageDown", keys("Page_Down")},
      {"Backspace", keys("BackSpace")},
      {"Enter", keys("Return")},
      {"Esc", keys("Escape")},
      {"Space", keys("space")},
      {"Ctrl+Plus", keys("plus", true)},
      {"Ctrl+=", keys("equal", true)},
      {"Ctrl+-", keys("minus", true)},
      {"ArrowLeft", keys("Left")},
      // Texts that do not parse.
      {"", std::nullopt},
      {"+", std::nullopt},
      {"Ctrl+", std::nullopt},
      {"+Q", std::nullopt},
      {"Ctrl++", std::nullopt},
      {"Ctrl", std::nullopt},
      {"Hyper+Q", std::nullopt},
      {"Ctrl+Nope", std::nullopt},
      {"F0", std::nullopt},
      {"F25", std::nullopt},
      {"F05", std::nullopt},
      {"F123", std::nullopt},
      {"Ctrl+Q+W", std::nullopt},
      {"Q+Ctrl", std::nullopt},
      {"Ctrl+é", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_accelerator(c.text), c.expected);
  }
}

}  // namespace
}  // namespace velkor::gtk
