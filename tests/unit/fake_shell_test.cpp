// The fake shell keeps the real one's rules, so that a program test cannot pass on a
// behaviour GtkShell does not have.
#include "fake_shell.hpp"

#include <gtest/gtest.h>

namespace velkor {
namespace {

using testing::FakeShell;

// Sets only the label, so every other field of the spec keeps its default and the tests below
// depend on the label alone.
WindowSpec labelled(std::string label) {
  WindowSpec desc;
  desc.label = std::move(label);
  return desc;
}

// Records the window events as "label:kind".
struct Recorded {
  // Events in the order the shell delivered them.
  std::vector<std::string> events;
  // Replaces any window_event handler the shell already had, and the handler captures this, so the
  // object must outlive every event the shell sends.
  explicit Recorded(FakeShell& shell) {
    shell.handlers.window_event = [this](Shell&, WindowEvent& event) {
      // The table is indexed by the enum's integer value, so it assumes the kinds are declared in
      // this order, starting at 0.
      static const char* const kinds[] = {"close-requested", "destroyed", "focused", "unfocused"};
      events.push_back(event.label + ":" + kinds[static_cast<int>(event.kind)]);
    };
  }
};

// The empty label and the duplicate are refused before anything is logged, so only the one
// successful build appears in the log.
TEST(FakeShell, RefusesAnEmptyOrATakenLabel) {
  FakeShell shell;
  EXPECT_FALSE(shell.build_window(labelled("")));
  EXPECT_TRUE(shell.build_window(labelled("main")));
  EXPECT_FALSE(shell.build_window(labelled("main")));
  EXPECT_EQ(shell.log, std::vector<std::string>{"main:build"});
}

// Close goes through close-requested before destroyed, while Destroy skips it; in both cases the
// first window going records no exit and the second records a single exit of 0.
TEST(FakeShell, AWindowThatGoesSendsDestroyedAndTheLastEndsTheRunWithZero) {
  for (WindowOp op : {WindowOp::Close, WindowOp::Destroy}) {
    SCOPED_TRACE(op == WindowOp::Close ? "close" : "destroy");
    FakeShell shell;
    Recorded recorded(shell);
    shell.build_window(labelled("splash"));
    shell.build_window(labelled("main"));
    shell.window_op("splash", op);
    EXPECT_TRUE(shell.exits.empty());
    shell.window_op("main", op);
    const std::vector<std::string> close{"splash:close-requested", "splash:destroyed", "main:close-requested",
                                         "main:destroyed"};
    const std::vector<std::string> destroy{"splash:destroyed", "main:destroyed"};
    EXPECT_EQ(recorded.events, op == WindowOp::Close ? close : destroy);
    EXPECT_EQ(shell.exits, std::vector<int>{0});
  }
}

// After exit(3), destroying the last window delivers no event and adds no exit of 0.
TEST(FakeShell, AfterAnExitWindowsGoQuietly) {
  FakeShell shell;
  Recorded recorded(shell);
  shell.build_window(labelled("main"));
  shell.exit(3);
  shell.window_op("main", WindowOp::Destroy);
  EXPECT_TRUE(recorded.events.empty());
  EXPECT_EQ(shell.exits, std::vector<int>{3});
}

// This handler cancels every close request, so the window survives and no exit is recorded.
TEST(FakeShell, ACancelledCloseKeepsTheWindow) {
  FakeShell shell;
  shell.handlers.window_event = [](Shell&, WindowEvent& event) { event.cancel_close(); };
  shell.build_window(labelled("main"));
  shell.window_op("main", WindowOp::Close);
  EXPECT_TRUE(shell.has_window("main"));
  EXPECT_TRUE(shell.exits.empty());
}

}  // namespace
}  // namespace velkor
