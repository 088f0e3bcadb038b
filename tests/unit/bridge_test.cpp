/*
 * Checks the update shim script and how it reaches the update page. Its text must use CR LF line
 * endings throughout, set the desktop marker before its first `return`, and name each callback and
 * command the page relies on. `add_update_shim` appends it after the window's existing init
 * scripts. `emit_to_update` delivers an event only while a window labelled "update" exists, and
 * drops it otherwise.
 */
#include <gtest/gtest.h>

#include "fake_shell.hpp"
#include "updater/bridge.hpp"

namespace velkor {
namespace {

using testing::FakeShell;

TEST(UpdateShim, CrLfLinesWithTheMarkerBeforeAnyTest) {
  const std::string& script = update_shim();
  // The first '\n' must come right after the first "\r\n". A bare newline earlier in the text
  // would make the left side smaller than the right.
  EXPECT_EQ(script.find('\n'), script.find("\r\n") + 1);
  for (size_t at = 0; (at = script.find('\n', at)) != std::string::npos; ++at)
    EXPECT_EQ(script[at - 1], '\r') << "line ending at " << at;
  const size_t marker = script.find("window.__VELKOR_DESKTOP__ = true;");
  ASSERT_NE(marker, std::string::npos);
  // The marker assignment must come before the first "return" in the text, so the flag is set
  // before any path that returns.
  EXPECT_LT(marker, script.find("return"));
  // The single-quoted names are looked for as quoted literals, so each command string must appear
  // in quotes and not only inside a longer identifier.
  for (const char* member : {"onInit", "onProgress", "onReady", "onInstalling", "onError", "start",
                             "install", "quit", "openSite", "'upd_start'", "'upd_install'",
                             "'upd_quit'", "'upd_open_site'"})
    EXPECT_NE(script.find(member), std::string::npos) << member;
}

TEST(UpdateShim, IsAddedOnceToTheWindowBeingBuilt) {
  WindowSpec desc;
  desc.init_scripts = {"first"};
  add_update_shim(desc);
  // The shim goes after what the spec already held, and appears exactly once.
  EXPECT_EQ(desc.init_scripts, (std::vector<std::string>{"first", update_shim()}));
}

TEST(EmitToUpdate, SendsOnlyWhileAnUpdateWindowExists) {
  FakeShell shell;
  // No window labelled "update" exists yet, so this event is dropped.
  emit_to_update(shell, "upd:progress", {{"percent", 5}});
  EXPECT_TRUE(shell.emitted.empty());

  WindowSpec update;
  update.label = "update";
  shell.build_window(update);
  emit_to_update(shell, "upd:progress", {{"percent", 6}});
  emit_to_update(shell, "upd:ready", {{"version", "1.3.0"}});
  ASSERT_EQ(shell.emitted.size(), 2u);
  EXPECT_EQ(shell.emitted[0].first, "upd:progress");
  EXPECT_EQ(shell.emitted[1].second.dump(), R"({"version":"1.3.0"})");

  // Destroy removes the window in the fake shell; from here on, events are dropped again rather
  // than queued.
  shell.window_op("update", WindowOp::Destroy);
  emit_to_update(shell, "upd:error", {{"message", "x"}});
  EXPECT_EQ(shell.emitted.size(), 2u) << "nothing is kept for later";
}

}  // namespace
}  // namespace velkor
