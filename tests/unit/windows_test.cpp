/*
 * Drives the window setup and the hand-over from splash to main window against FakeShell, which
 * records windows, a log of operations, sleeps and queued tasks, and whose clock a test moves.
 * setup_windows_and_menu builds the splash, then the hidden main window, then the menu. The main
 * page's paint, the fallback timer or a second launch then starts the hand-over, which sleeps out
 * what is left of 1600 ms, shows the main window and closes the splash. The Handover fixture runs
 * setup when it is built, so each of its tests starts with both windows and the fallback task
 * queued.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "fake_shell.hpp"
#include "shell/windows.hpp"
#include "wiring/setup.hpp"

namespace velkor {
namespace {

using namespace std::chrono_literals;
using testing::FakeShell;

// Trace: 300 ms elapsed leaves 1300; 1599.999999 ms truncates to 1599 and leaves 1; at or past
// 1600 ms the delay is 0, never negative.
TEST(SplashDelay, TruncatesToWholeMillisecondsAndCountsDownFrom1600) {
  const struct {
    std::chrono::nanoseconds elapsed;
    std::uint64_t delay;
  } cases[] = {
      {0ns, 1600},  {300ms, 1300},          {1599ms, 1},         {1599ms + 999999ns, 1},
      {1600ms, 0},  {1600ms + 999999ns, 0}, {1601ms, 0},         {5s, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.elapsed.count());
    EXPECT_EQ(splash_delay_ms(c.elapsed), c.delay);
  }
}

TEST(Setup, BuildsTheSplashAndTheHiddenMainWindowThenTheMenu) {
  FakeShell shell;
  ASSERT_EQ(setup_windows_and_menu(shell), std::nullopt);

  const WindowSpec& splash = shell.windows.at("splash").desc;
  EXPECT_EQ(splash.content.kind, WindowContent::Kind::LocalPage);
  EXPECT_EQ(splash.content.address, "splash.html");
  EXPECT_EQ(splash.title, "Velkor");
  EXPECT_EQ(splash.inner_size.width, 420);
  EXPECT_EQ(splash.inner_size.height, 300);
  EXPECT_TRUE(splash.visible && splash.transparent && splash.always_on_top && splash.skip_taskbar &&
              splash.centered);
  EXPECT_FALSE(splash.resizable || splash.decorations || splash.shadow);
  EXPECT_TRUE(splash.init_scripts.empty());
  EXPECT_FALSE(splash.on_navigation || splash.on_page_load);
  // The card's colour and corners from the first frame, before its page paints.
  EXPECT_EQ(splash.backdrop_colour, "#0c2b27");
  EXPECT_EQ(splash.backdrop_radius, 16);

  const WindowSpec& main = shell.windows.at("main").desc;
  EXPECT_EQ(main.content.kind, WindowContent::Kind::External);
  EXPECT_EQ(main.content.address, "https://gene.tamsel.example/");
  EXPECT_EQ(main.inner_size.width, 1280);
  EXPECT_EQ(main.inner_size.height, 840);
  ASSERT_TRUE(main.min_size);
  EXPECT_EQ(main.min_size->width, 1024);
  EXPECT_EQ(main.min_size->height, 660);
  EXPECT_FALSE(main.visible);
  EXPECT_TRUE(main.load_after_shown_windows);  // the splash paints first
  EXPECT_TRUE(main.paint_before_shown);        // never seen as an empty pane
  EXPECT_TRUE(main.resizable && main.maximizable && main.decorations);
  EXPECT_EQ(main.init_scripts.size(), 1u);
  EXPECT_TRUE(main.on_navigation && main.on_page_load);
  // The origins of blob: pages that may take the window: the filter's, and nothing opened.
  ASSERT_TRUE(main.keeps_origin);
  // The page's own origin is kept, while another host under the same domain is not.
  EXPECT_TRUE(main.keeps_origin(*parse_url("https://gene.tamsel.example/")));
  EXPECT_FALSE(main.keeps_origin(*parse_url("https://www.tamsel.example/")));
  EXPECT_TRUE(shell.opened.empty());

  // Only builds are logged: setup creates both windows, the splash first, before anything is
  // shown.
  EXPECT_EQ(shell.log, (std::vector<std::string>{"splash:build", "main:build"}));
  EXPECT_TRUE(shell.menu.has_value());
}

// A refused splash is tolerated, but a refused main window makes setup return an error, add no
// menu and queue no task, so no fallback fires later.
TEST(Setup, GoesOnWithoutASplashButFailsWithoutTheMainWindow) {
  FakeShell no_splash;
  no_splash.refuse_builds = {"splash"};
  EXPECT_EQ(setup_windows_and_menu(no_splash), std::nullopt);
  EXPECT_TRUE(no_splash.has_window("main"));

  FakeShell no_main;
  no_main.refuse_builds = {"main"};
  EXPECT_TRUE(setup_windows_and_menu(no_main).has_value());
  EXPECT_FALSE(no_main.menu.has_value());
  EXPECT_EQ(no_main.pending_tasks(), 0u) << "nothing is started after a failed setup";
}

struct Handover : ::testing::Test {
  Handover() { setup_windows_and_menu(shell); }

  // The main page's first paint after its load, `after` the start of the run.
  void main_page_painted(std::chrono::nanoseconds after) {
    shell.advance(after);
    shell.windows.at("main").desc.on_page_load(PageLoad::Painted, "https://gene.tamsel.example/");
  }
  std::chrono::nanoseconds since_start() { return shell.now() - shell.app().started; }

  FakeShell shell;
};

TEST_F(Handover, AnEarlyPageLoadWaitsUntil1600MsThenSwapsTheWindows) {
  // Painted at 300 ms, the hand-over must sleep 1600 − 300 = 1300 ms before it swaps the windows,
  // which the sleep record checks.
  main_page_painted(300ms);
  EXPECT_TRUE(shell.has_window("splash"));
  // The fallback timer is queued too; only the hand-over's task matters here.
  shell.run_tasks();
  EXPECT_FALSE(shell.has_window("splash"));
  EXPECT_TRUE(shell.visible("main"));
  EXPECT_THAT(shell.sleeps, ::testing::Contains(std::chrono::nanoseconds(1300ms)));
  // The last four entries show the main window brought up and focused before the splash closes, so
  // the screen is never empty in between.
  const std::vector<std::string> tail(shell.log.end() - 4, shell.log.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"main:show", "main:unminimize", "main:focus", "splash:close"}));
}

// The fallback, or a second launch, asks a main window to show whose page has not drawn yet:
// the splash stays until the main window is in sight, so that the screen is never bare.
TEST_F(Handover, TheSplashStaysUntilAMainWindowStillWaitingForItsPageIsInSight) {
  // Marking main unpainted makes the fake show it without drawing it, so the splash may close only
  // after paint().
  shell.unpainted.insert("main");
  shell.advance(12s);
  begin_splash_handover(shell);
  shell.run_tasks();
  EXPECT_TRUE(shell.visible("main")) << "asked to show";
  EXPECT_TRUE(shell.has_window("splash"));
  shell.paint("main");
  EXPECT_FALSE(shell.has_window("splash"));
  EXPECT_TRUE(shell.in_sight("main"));
}

// A main window shown when its load has finished but its page has not drawn yet would be
// seen empty: the hand-over waits for the paint.
TEST_F(Handover, BeginsWhenTheMainPageHasPaintedNotWhenItHasLoaded) {
  shell.advance(2s);
  // Started and Finished leave the splash up; only Painted sets splash_done.
  on_main_page_load(shell, PageLoad::Started);
  on_main_page_load(shell, PageLoad::Finished);
  EXPECT_FALSE(shell.app().splash_done);
  on_main_page_load(shell, PageLoad::Painted);
  EXPECT_TRUE(shell.app().splash_done);
}

TEST_F(Handover, ALateOrExactPageLoadDoesNotSleep) {
  // At exactly 1600 ms and later, splash_delay_ms gives 0, so the splash closes with no sleep
  // recorded.
  for (auto after : {1600ms, 5000ms}) {
    SCOPED_TRACE(after.count());
    FakeShell fresh;
    setup_windows_and_menu(fresh);
    fresh.advance(after);
    on_main_page_load(fresh, PageLoad::Painted);
    close_splash_after(fresh, splash_delay_ms(fresh.now() - fresh.app().started));
    EXPECT_TRUE(fresh.sleeps.empty());
    EXPECT_FALSE(fresh.has_window("splash"));
  }
}

TEST_F(Handover, RunsOnceWhateverTriggersItLater) {
  // After a paint at 2 s, a reload paints again and the hand-over is then called directly; the log
  // must still hold a single show.
  main_page_painted(2s);
  on_main_page_load(shell, PageLoad::Started);
  main_page_painted(1s);  // a reload
  begin_splash_handover(shell);
  shell.run_tasks();
  EXPECT_EQ(std::count(shell.log.begin(), shell.log.end(), "main:show"), 1);
}

TEST_F(Handover, FallbackShowsTheMainWindowTenSecondsAfterTheCheckWhenNoLoadComes) {
  // No paint was sent, so the queued fallback runs alone: it sleeps 10 s and then shows main
  // itself.
  shell.run_tasks();
  EXPECT_TRUE(shell.app().splash_done);
  EXPECT_EQ(shell.sleeps.front(), 10s);
  EXPECT_FALSE(shell.has_window("splash"));
  EXPECT_TRUE(shell.visible("main"));
}

TEST_F(Handover, FindsNoSplashWhenTheUserClosedItAndStillShowsMain) {
  // The splash is already gone when the hand-over looks for it, and main must still be shown.
  shell.window_op("splash", WindowOp::Close);
  main_page_painted(3s);
  shell.run_tasks();
  EXPECT_TRUE(shell.visible("main"));
}

TEST_F(Handover, ASecondLaunchShowsMainBesideTheSplashWhichStillClosesLater) {
  shell.advance(500ms);
  // The arguments and folder are arbitrary; main shows at once, but the splash is left for the
  // hand-over that the later paint starts.
  on_second_instance(shell, {"--anything", "\xff"}, "/nowhere");
  EXPECT_TRUE(shell.visible("main"));
  EXPECT_TRUE(shell.has_window("splash"));
  main_page_painted(200ms);
  shell.run_tasks();
  EXPECT_FALSE(shell.has_window("splash"));
}

TEST_F(Handover, WithoutAMainWindowOnlyTheSplashCloses) {
  // With main destroyed, the hand-over still closes the splash, which leaves no window at all.
  shell.window_op("main", WindowOp::Destroy);
  begin_splash_handover(shell);
  shell.run_tasks();
  EXPECT_TRUE(shell.windows.empty());
}

TEST(HandoverRace, ExactlyOneOfManyConcurrentCallersClaimsIt) {
  FakeShell shell;
  setup_windows_and_menu(shell);
  const size_t queued_before = shell.pending_tasks();
  std::vector<std::thread> callers;
  // Sixteen threads race to start the hand-over; only one task may be added to what setup had
  // queued, so only one caller wins the claim.
  for (int i = 0; i < 16; ++i) callers.emplace_back([&] { begin_splash_handover(shell); });
  for (auto& t : callers) t.join();
  EXPECT_EQ(shell.pending_tasks(), queued_before + 1);
}

}  // namespace
}  // namespace velkor
