/*
 * Tests the menu bar and handle_menu_command. Navigation items script or drive the main window.
 * Zoom items keep a factor in the app state, apply it to the page as a CSS zoom assignment, and
 * register it as a load script for later documents. Help items open the system browser or queue an
 * about dialog. The Menu fixture runs setup_windows_and_menu once, so each test starts with a main
 * window and a zoom of 1. zoom_texts_after issues one command repeatedly and pulls the factor text
 * out of each evaluated script.
 */
#include <gtest/gtest.h>

#include "config/constants.hpp"
#include "fake_shell.hpp"
#include "shell/menu.hpp"
#include "shell/windows.hpp"
#include "wiring/menu_commands.hpp"
#include "wiring/setup.hpp"

namespace velkor {
namespace {

using testing::FakeShell;

struct Menu : ::testing::Test {
  Menu() { setup_windows_and_menu(shell); }

  std::vector<std::string> zoom_texts_after(const char* id, int times) {
    // Cleared first so only this call's scripts are read back.
    shell.evals.clear();
    for (int i = 0; i < times; ++i) handle_menu_command(shell, id);
    std::vector<std::string> texts;
    const std::string prefix = "document.documentElement.style.zoom = '";
    for (const auto& [label, script] : shell.evals) {
      EXPECT_EQ(label, "main");
      EXPECT_TRUE(script.starts_with(prefix) && script.ends_with("'")) << script;
      // Strips the fixed prefix and the closing quote, e.g. "...zoom = '1.1'" gives "1.1".
      texts.push_back(script.substr(prefix.size(), script.size() - prefix.size() - 1));
    }
    return texts;
  }

  FakeShell shell;
};

TEST_F(Menu, BarHasEveryEntryInOrder) {
  std::vector<std::string> rows;
  for (const Submenu& menu : menu_bar()) {
    for (const MenuEntry& e : menu.entries) {
      switch (e.kind) {
        // Each row is the submenu label followed by the entry, and an accelerator only when the
        // entry has one.
        case MenuEntry::Kind::Separator: rows.push_back(menu.label + " —"); break;
        case MenuEntry::Kind::Fullscreen: rows.push_back(menu.label + " [fullscreen] " + e.label); break;
        case MenuEntry::Kind::Item:
          rows.push_back(menu.label + " " + e.id + " " + e.label + (e.accelerator.empty() ? "" : " " + e.accelerator));
      }
    }
  }
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "导航 nav-home 首页 Alt+Home", "导航 nav-back 返回 Alt+Left",
                      "导航 nav-forward 前进 Alt+Right", "导航 nav-reload 刷新 F5", "导航 —",
                      "导航 nav-hot 查基因", "导航 nav-blog 查表型", "导航 nav-topics 查课题", "导航 —",
                      "导航 nav-quit 退出 CmdOrCtrl+Q", "视图 view-zoom-in 放大", "视图 view-zoom-out 缩小",
                      "视图 view-zoom-reset 重置缩放", "视图 —", "视图 [fullscreen] 全屏切换",
                      "帮助 help-update 检查更新", "帮助 —", "帮助 help-about 关于 Velkor",
                      "帮助 help-site 打开检索首页", "帮助 help-coop 岚墨主站"}));
}

TEST_F(Menu, NavigationCommandsScriptTheMainWindow) {
  const std::pair<const char*, const char*> cases[] = {
      {"nav-home", "location.href = 'https://gene.tamsel.example'"},
      {"nav-hot", "location.href = 'https://gene.tamsel.example/?mode=gene'"},
      {"nav-blog", "location.href = 'https://gene.tamsel.example/?mode=phenotype'"},
      {"nav-topics", "location.href = 'https://gene.tamsel.example/?mode=topics'"},
  };
  for (const auto& [id, script] : cases) {
    SCOPED_TRACE(id);
    shell.evals.clear();
    handle_menu_command(shell, id);
    ASSERT_EQ(shell.evals.size(), 1u);
    EXPECT_EQ(shell.evals[0], (std::pair<std::string, std::string>{"main", script}));
  }
}

// Through the web view's own history: a page that replaces history.back or
// history.forward must not run its function in their place, and a reload of the window's
// page for an unreachable address loads that address, not the page's about:blank.
TEST_F(Menu, BackForwardAndReloadUseTheWebViewsHistoryAndRunNoPageScript) {
  const std::pair<const char*, const char*> cases[] = {
      {"nav-back", "main:back"}, {"nav-forward", "main:forward"}, {"nav-reload", "main:reload"}};
  for (const auto& [id, op] : cases) {
    SCOPED_TRACE(id);
    shell.evals.clear();
    shell.log.clear();
    handle_menu_command(shell, id);
    // These go through window operations logged as "main:back" and so on, never through a script
    // run in the page.
    EXPECT_TRUE(shell.evals.empty());
    EXPECT_EQ(shell.log, std::vector<std::string>{op});
  }
}

TEST_F(Menu, UnknownIdsAndCaseVariantsDoNothing) {
  shell.log.clear();
  // Ids match exactly, so case, a trailing space or an id that is not on the list give no effect
  // of any kind in the fake.
  for (const char* id : {"", "NAV-HOME", "nav-home ", "view-fullscreen", "help-update"})
    handle_menu_command(shell, id);
  EXPECT_TRUE(shell.evals.empty());
  EXPECT_TRUE(shell.opened.empty());
  EXPECT_TRUE(shell.log.empty());
  EXPECT_EQ(shell.exits.size(), 0u);
}

TEST_F(Menu, ZoomInAccumulatesThenClampsAt3) {
  // Each step adds 0.1 to a double, so rounding accumulates: 1.1 + 0.1 prints as
  // 1.2000000000000002. Step 20 would give 3.0000000000000018, which is clamped to exactly 3.
  auto texts = zoom_texts_after("view-zoom-in", 22);
  const std::vector<std::string> head(texts.begin(), texts.begin() + 5);
  EXPECT_EQ(head, (std::vector<std::string>{"1.1", "1.2000000000000002", "1.3000000000000003",
                                             "1.4000000000000004", "1.5000000000000004"}));
  EXPECT_EQ(texts[18], "2.9000000000000017");
  EXPECT_EQ(texts[19], "3");
  EXPECT_EQ(texts[21], "3");
}

TEST_F(Menu, ZoomOutClampsAtHalfAndBackUp) {
  // 0.5000000000000001 - 0.1 falls below 0.5 and is clamped to 0.5. Counting back up from that
  // exact 0.5 gives 0.6 with no residue.
  EXPECT_EQ(zoom_texts_after("view-zoom-out", 6),
            (std::vector<std::string>{"0.9", "0.8", "0.7000000000000001", "0.6000000000000001",
                                      "0.5000000000000001", "0.5"}));
  EXPECT_EQ(zoom_texts_after("view-zoom-in", 5),
            (std::vector<std::string>{"0.6", "0.7", "0.7999999999999999", "0.8999999999999999",
                                      "0.9999999999999999"}));
}

TEST_F(Menu, ZoomOutFromTheTop) {
  zoom_texts_after("view-zoom-in", 25);
  // From the clamped exact 3, one step down prints as 2.9, with no rounding residue from the
  // climb.
  EXPECT_EQ(zoom_texts_after("view-zoom-out", 3),
            (std::vector<std::string>{"2.9", "2.8", "2.6999999999999997"}));
}

TEST_F(Menu, ResetStoresExactlyOne) {
  zoom_texts_after("view-zoom-in", 3);
  EXPECT_EQ(zoom_texts_after("view-zoom-reset", 1), (std::vector<std::string>{"1"}));
  // Reset stores exactly 1.0 rather than stepping back, so no rounding residue survives.
  EXPECT_EQ(shell.app().zoom, 1.0);
}

TEST_F(Menu, LaterDocumentsOfTheMainWindowStartAtTheStoredZoom) {
  // A factor of 1 registers no load script, and the reset at the end removes it again.
  EXPECT_TRUE(shell.load_scripts.empty()) << "a factor of 1 needs no script";
  zoom_texts_after("view-zoom-in", 2);
  EXPECT_EQ(shell.load_scripts, (std::map<std::string, std::string>{
                                    {"main", "document.documentElement.style.zoom = '1.2000000000000002'"}}));
  // A finished load scripts nothing more: the new document started at that factor.
  shell.evals.clear();
  // A painted page gets no extra zoom script, since the load script already applied the factor.
  on_main_page_load(shell, PageLoad::Painted);
  EXPECT_TRUE(shell.evals.empty());
  EXPECT_EQ(zoom_texts_after("view-zoom-in", 1), (std::vector<std::string>{"1.3000000000000003"}));
  EXPECT_EQ(shell.load_scripts.at("main"), "document.documentElement.style.zoom = '1.3000000000000003'");
  zoom_texts_after("view-zoom-reset", 1);
  EXPECT_TRUE(shell.load_scripts.empty());
}

TEST_F(Menu, ZoomWithoutAMainWindowOnlyStoresTheFactor) {
  // With the main window gone there is no eval, but the factor still advances to 1.1.
  shell.window_op("main", WindowOp::Destroy);
  handle_menu_command(shell, "view-zoom-in");
  EXPECT_TRUE(shell.evals.empty());
  EXPECT_DOUBLE_EQ(shell.app().zoom, 1.1);
}

TEST_F(Menu, SitesOpenInTheSystemBrowserAndAboutShowsADialog) {
  handle_menu_command(shell, "help-site");
  handle_menu_command(shell, "help-coop");
  EXPECT_EQ(shell.opened, (std::vector<std::string>{"https://gene.tamsel.example", "https://www.tamsel.example"}));

  handle_menu_command(shell, "help-about");
  // The about dialog is queued as a task, so it appears only after run_tasks.
  EXPECT_TRUE(shell.messages.empty()) << "the dialog runs on its own thread";
  shell.run_tasks();
  ASSERT_FALSE(shell.messages.empty());
  const MessageBox& box = shell.messages.back();
  EXPECT_EQ(box.title, "关于 Velkor");
  EXPECT_TRUE(box.text.starts_with(
      "Velkor v" + std::string(app_version) + "\n\n基因 · 表型 · 课题一站式免费检索。\n\n站点：https://gene.tamsel.example\n"));
  // The dialog sets no buttons of its own.
  EXPECT_FALSE(box.buttons.has_value());
}

TEST(ZoomFormat, ShortestRoundTripWithoutExponent) {
  const std::pair<double, const char*> cases[] = {
      {3.0, "3"}, {1.0, "1"}, {0.5, "0.5"}, {1e-7, "0.0000001"}, {1e21, "1000000000000000000000"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(format_zoom(value), text);
}

}  // namespace
}  // namespace velkor
