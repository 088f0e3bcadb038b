/*
 * Runs update checks end to end against `FakeShell`: the start-up check that
 * `setup_windows_and_menu` queues, the manual check from the "help-update" menu command, and the
 * update window both of them open. A newer published version builds the update window hidden. Its
 * page gets the init payload both as an init script and as an upd:init event once loading
 * finishes, and it shows only after painting, which closes the splash or hides the main window. An
 * equal, older or failed answer sends the start-up check to a ten-second fallback and the manual
 * check to a dialog. The `Checks` fixture holds one shell after setup and reads the shared
 * `UpdateState` under `update_lock`.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/constants.hpp"
#include "fake_shell.hpp"
#include "shell/menu.hpp"
#include "shell/quit.hpp"
#include "shell/windows.hpp"
#include "updater/bridge.hpp"
#include "updater/checks.hpp"
#include "updater/update_window.hpp"
#include "wiring/menu_commands.hpp"
#include "wiring/setup.hpp"

namespace velkor {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using testing::FakeShell;

// Only the version varies; notes, download address and size 2048 are fixed, so payloads can be
// compared whole.
UpdateInfo published(std::string version) {
  return {std::move(version), "修复问题", "https://gene.tamsel.example/api/desktop/download?platform=linux", 2048};
}

// A version the service publishes as newer, and the running one: both from the build.
const std::string newer = VELKOR_TEST_NEWER_VERSION;
const std::string running(app_version);

// The payload the update page expects for `newer`, with `current` set to the running version. The
// dump check in StartupFindsANewerVersion shows these keys in this order.
const Json init_for_newer = {{"current", running}, {"notes", "修复问题"}, {"size", 2048}, {"version", newer}};

// A run after its setup step: splash and hidden main window, the start-up check queued.
struct Checks : ::testing::Test {
  // `handle_window_event` is installed before setup so close and destroy events reach the program.
  // Setup queues exactly one task, the start-up check, which has not run yet.
  Checks() {
    shell.handlers.window_event = handle_window_event;
    setup_windows_and_menu(shell);
  }

  // A finished download of an earlier update, for the fields a check must keep or clear.
  void record_downloaded_update() {
    // Written under `update_lock` as the program's code does. All five fields are set so a test
    // can tell which ones a check keeps and which it clears.
    std::lock_guard lock(shell.app().update_lock);
    shell.app().update.info = published("1.2.9");
    shell.app().update.installer_path = "/tmp/velkor-update/velkor-setup-1.2.9.exe";
    shell.app().update.downloaded = true;
    shell.app().update.downloading = true;
    shell.app().update.installing = true;
  }
  // Returns a copy taken under the lock, so assertions read one consistent snapshot.
  UpdateState record() {
    std::lock_guard lock(shell.app().update_lock);
    return shell.app().update;
  }
  // The update page's load ends, then the page draws what it was sent, as the shell reports them.
  void finish_update_page_load() {
    // Finished leads to the upd:init event being sent; Painted leads to the window being shown.
    // Both must come in this order for the window to appear.
    shell.windows.at("update").desc.on_page_load(PageLoad::Finished, "velkor://localhost/update.html");
    shell.windows.at("update").desc.on_page_load(PageLoad::Painted, "velkor://localhost/update.html");
  }
  // The quit protocol's dialog is recognised by its title alone.
  bool asked_to_quit() {
    return std::any_of(shell.messages.begin(), shell.messages.end(),
                       [](const MessageBox& box) { return box.title == "Velkor"; });
  }

  FakeShell shell;
};

// One pending task is the start-up check. A newer answer forces the update, so no 10 s fallback
// sleep is recorded.
TEST_F(Checks, SetupStartsTheStartupCheckInsteadOfTheFallback) {
  EXPECT_EQ(shell.pending_tasks(), 1u);
  shell.publish(published(newer));
  shell.run_tasks();
  EXPECT_TRUE(shell.has_window("update"));
  EXPECT_TRUE(shell.sleeps.empty()) << "no fallback after a forced update";
}

TEST_F(Checks, UpdateWindowIsDescribedExactly) {
  const WindowSpec desc = update_window_spec(shell);
  EXPECT_EQ(desc.label, "update");
  EXPECT_EQ(desc.content.kind, WindowContent::Kind::LocalPage);
  EXPECT_EQ(desc.content.address, "update.html");
  EXPECT_EQ(desc.title, "Velkor · 发现新版本");
  EXPECT_EQ(desc.inner_size.width, 540);
  EXPECT_EQ(desc.inner_size.height, 580);
  EXPECT_FALSE(desc.resizable || desc.maximizable || desc.visible);
  EXPECT_TRUE(desc.decorations && desc.shadow);
  EXPECT_FALSE(desc.min_size || desc.always_on_top || desc.skip_taskbar || desc.centered || desc.transparent);
  EXPECT_TRUE(desc.paint_before_shown) << "in sight only once its page has drawn";
  // The shim, then the update as the page shows it from its first frame: here none is recorded.
  EXPECT_EQ(desc.init_scripts, (std::vector<std::string>{update_shim(), "window.__velkorUpdateInit = {};"}));
  // No navigation handler, but a page-load handler. That handler is what sends init and shows the
  // window.
  EXPECT_FALSE(desc.on_navigation);
  EXPECT_TRUE(desc.on_page_load);
}

TEST_F(Checks, StartupFindsANewerVersionAndForcesTheUpdate) {
  // An earlier download is recorded first, so the test can see that the start-up check replaces
  // only `info`.
  record_downloaded_update();
  shell.publish(published(newer));
  // The log is cleared so only the check's own window operations are compared.
  shell.log.clear();
  shell.run_tasks();

  // The update window is built before main is destroyed. Neither a show nor the splash's close
  // happens yet.
  EXPECT_EQ(shell.log, (std::vector<std::string>{"update:build", "main:destroy"}));
  EXPECT_FALSE(shell.visible("update")) << "shown once its page has drawn its data";
  EXPECT_TRUE(shell.has_window("splash")) << "the splash stays until the update window is in sight";
  EXPECT_TRUE(shell.emitted.empty());
  EXPECT_TRUE(shell.messages.empty());
  EXPECT_FALSE(asked_to_quit());
  EXPECT_TRUE(shell.sleeps.empty()) << "the splash waits for no minimum time";

  const UpdateState after = record();
  ASSERT_TRUE(after.info);
  EXPECT_EQ(after.info->version, newer);
  // The start-up check changes nothing else of the record.
  EXPECT_EQ(after.installer_path, std::filesystem::path("/tmp/velkor-update/velkor-setup-1.2.9.exe"));
  EXPECT_TRUE(after.downloaded && after.downloading && after.installing);

  shell.log.clear();
  // Finished alone sends the one upd:init event but leaves the window hidden.
  shell.windows.at("update").desc.on_page_load(PageLoad::Finished, "velkor://localhost/update.html");
  EXPECT_FALSE(shell.visible("update")) << "its data is sent before it shows";
  ASSERT_EQ(shell.emitted.size(), 1u);
  shell.windows.at("update").desc.on_page_load(PageLoad::Painted, "velkor://localhost/update.html");
  EXPECT_TRUE(shell.visible("update"));
  // The order is fixed: the update window is shown, then the splash closed, then the update window
  // focused.
  EXPECT_EQ(shell.log, (std::vector<std::string>{"update:show", "splash:close", "update:focus"}));
  ASSERT_EQ(shell.emitted.size(), 1u);
  EXPECT_EQ(shell.emitted[0].first, "upd:init");
  EXPECT_EQ(shell.emitted[0].second, init_for_newer);
  EXPECT_EQ(shell.emitted[0].second.dump(),
            R"({"current":")" + running + R"(","notes":"修复问题","size":2048,"version":")" + newer + R"("})");
}

TEST_F(Checks, TheUpdateWindowsPageHasTheRecordedUpdateFromItsFirstFrame) {
  shell.publish(published(newer));
  shell.run_tasks();
  const std::vector<std::string>& scripts = shell.windows.at("update").desc.init_scripts;
  ASSERT_EQ(scripts.size(), 2u);
  // The second init script assigns the same payload the upd:init event carries, so the page has
  // the data before the event arrives.
  EXPECT_EQ(scripts[1], "window.__velkorUpdateInit = " + init_for_newer.dump() + ";");
}

TEST_F(Checks, ForcedUpdateClearsTheWindowsAlsoWhenTheUpdateWindowCannotBeBuilt) {
  // `refuse_builds` makes `build_window` return false for "update". A "v"-prefixed newer version
  // still takes the forced path.
  shell.refuse_builds = {"update"};
  shell.publish(published("v" + newer));
  shell.run_tasks();
  // Even without the update window, main and splash are removed. In `FakeShell` the last window's
  // removal records exit 0.
  EXPECT_TRUE(shell.windows.empty());
  EXPECT_FALSE(asked_to_quit());
  EXPECT_TRUE(shell.emitted.empty());
}

TEST_F(Checks, StartupWithNothingNewerStoresNothingAndFallsBackTenSecondsLater) {
  // None of these counts as newer. The answers are: equal; older; the running version with a
  // "-beta" pre-release, which semantic versioning ranks below the release; "rc1" glued onto the
  // patch, which is not a valid semantic version; and two fetch failures.
  const Expected<UpdateInfo> answers[] = {
      published(running), published(VELKOR_TEST_OLDER_VERSION), published(running + "-beta"),
      published(running + "rc1"),
      Error{"HTTP 503 Service Unavailable"}, Error{"无版本信息"},
  };
  for (const auto& answer : answers) {
    SCOPED_TRACE(answer ? answer->version : answer.error());
    // A fresh shell per answer, so no state carries over between cases. No window handler is
    // installed here.
    FakeShell fresh;
    setup_windows_and_menu(fresh);
    fresh.publish(answer);
    // 400 ms have passed on the virtual clock, yet the recorded sleep is still the full 10 s.
    fresh.advance(400ms);  // the check's own time
    fresh.run_tasks();
    EXPECT_FALSE(fresh.app().update.info);
    EXPECT_FALSE(fresh.has_window("update"));
    EXPECT_TRUE(fresh.messages.empty());
    // After the fallback sleep the splash is gone and main is visible, with no update recorded.
    EXPECT_EQ(fresh.sleeps, std::vector<std::chrono::nanoseconds>{10s});
    EXPECT_FALSE(fresh.has_window("splash"));
    EXPECT_TRUE(fresh.visible("main"));
  }
}

TEST_F(Checks, ManualCheckAnswersInADialogWhenNothingIsNewer) {
  // This first run uses the constructor's unreachable-service answer, so the start-up fallback has
  // already finished and main is visible before any manual check.
  shell.run_tasks();  // the start-up check, which finds the service out of reach
  record_downloaded_update();
  // Both fetch failures map to one network message. Every non-newer version, including "v" plus
  // running plus ".0", maps to the "latest" text naming the running version.
  const std::pair<Expected<UpdateInfo>, std::string> cases[] = {
      {Error{"error sending request for url (https://gene.tamsel.example/api/desktop/info)"},
       "检查更新失败，请检查网络后稍后再试"},
      {Error{"HTTP 404 Not Found"}, "检查更新失败，请检查网络后稍后再试"},
      {published(running), "当前已是最新版本（v" + running + "）"},
      {published(VELKOR_TEST_OLDER_VERSION), "当前已是最新版本（v" + running + "）"},
      {published("v" + running + ".0"), "当前已是最新版本（v" + running + "）"},
  };
  for (const auto& [answer, text] : cases) {
    SCOPED_TRACE(text);
    shell.messages.clear();
    shell.publish(answer);
    handle_menu_command(shell, "help-update");
    // `handle_menu_command` only queues the check; the dialog appears while `run_tasks` runs it.
    EXPECT_TRUE(shell.messages.empty()) << "the check runs as a task";
    shell.run_tasks();
    ASSERT_EQ(shell.messages.size(), 1u);
    EXPECT_EQ(shell.messages[0].title, "检查更新");
    EXPECT_EQ(shell.messages[0].text, text);
    EXPECT_FALSE(shell.messages[0].buttons);
    // A manual check that finds nothing newer leaves the earlier record untouched.
    EXPECT_EQ(record().info->version, "1.2.9");
    EXPECT_TRUE(record().downloaded);
    EXPECT_FALSE(shell.has_window("update"));
    EXPECT_TRUE(shell.visible("main"));
  }
}

TEST_F(Checks, ManualCheckFindingANewerVersionForgetsTheDownloadAndShowsOnlyTheUpdateWindow) {
  shell.run_tasks();
  record_downloaded_update();
  shell.publish(published(newer));
  shell.log.clear();
  handle_menu_command(shell, "help-update");
  shell.run_tasks();

  const UpdateState after = record();
  ASSERT_TRUE(after.info);
  EXPECT_EQ(after.info->version, newer);
  // Finding a newer version clears `installer_path` and `downloaded` but keeps `downloading` and
  // `installing`.
  EXPECT_FALSE(after.installer_path);
  EXPECT_FALSE(after.downloaded);
  EXPECT_TRUE(after.downloading && after.installing) << "left as they were";

  EXPECT_TRUE(shell.messages.empty());
  // Main is brought forward first (show, unminimize, focus), and only then is the update window
  // built.
  EXPECT_EQ(shell.log, (std::vector<std::string>{"main:show", "main:unminimize", "main:focus", "update:build"}));
  EXPECT_TRUE(shell.visible("main")) << "until the update window is in sight";
  // Once the update page has painted, the update window shows and main is hidden rather than
  // destroyed.
  finish_update_page_load();
  EXPECT_TRUE(shell.visible("update"));
  EXPECT_TRUE(shell.has_window("main")) << "hidden, not destroyed";
  EXPECT_FALSE(shell.visible("main"));
  EXPECT_EQ(shell.emitted.back().second, init_for_newer);
}

TEST_F(Checks, ManualCheckDuringTheSplashCompletesTheHandOver) {
  shell.publish(published(newer));
  // Called directly rather than through the menu, the check runs at once: `splash_done` is set and
  // the update window built without `run_tasks`.
  manual_update_check(shell);
  EXPECT_TRUE(shell.app().splash_done);
  // The hand-over's own task is queued behind the check; it closes the splash.
  EXPECT_THAT(shell.log, Contains("update:build"));
}

// Before the site has loaded, a second launch shows the main window and with it the menu.
// A manual check that finds an update then leaves the update window alone in view,
// whether it starts the splash hand-over itself or the hand-over is already waiting.
TEST(ManualCheckBeforeTheHandOver, LeavesTheMainWindowHidden) {
  // Covers both orders: the manual check starts the hand-over itself, or the main page's paint
  // queued the hand-over first.
  for (const bool hand_over_waiting : {false, true}) {
    SCOPED_TRACE(hand_over_waiting ? "the hand-over is waiting" : "the check starts the hand-over");
    FakeShell shell;
    shell.handlers.window_event = handle_window_event;
    setup_windows_and_menu(shell);
    // The start-up check finds the service out of reach, the manual check a newer version.
    int fetches = 0;
    // The counter makes the first fetch (the start-up check) fail and every later one return
    // `newer`.
    shell.state<UpdateSource>().fetch = [&fetches]() -> Expected<UpdateInfo> {
      if (fetches++ == 0) return Error{"HTTP 503 Service Unavailable"};
      return published(newer);
    };
    shell.advance(300ms);
    // A second launch shows main, and with it the menu, while the splash is still up.
    on_second_instance(shell, {}, "/");
    handle_menu_command(shell, "help-update");
    // Its close of the splash waits behind the check.
    if (hand_over_waiting) shell.windows.at("main").desc.on_page_load(PageLoad::Painted, "https://gene.tamsel.example/");
    shell.run_tasks();
    ASSERT_TRUE(shell.has_window("update"));
    shell.windows.at("update").desc.on_page_load(PageLoad::Finished, "velkor://localhost/update.html");
    shell.windows.at("update").desc.on_page_load(PageLoad::Painted, "velkor://localhost/update.html");

    EXPECT_TRUE(shell.visible("update"));
    EXPECT_FALSE(shell.has_window("splash"));
    EXPECT_TRUE(shell.has_window("main"));
    EXPECT_FALSE(shell.visible("main")) << "hidden by the check, and left hidden by the hand-over";
  }
}

TEST_F(Checks, AnOpenUpdateWindowIsBroughtForwardWithTheNewInformation) {
  shell.publish(published(newer));
  shell.run_tasks();
  finish_update_page_load();
  // Hidden first, so the next check must show it again.
  shell.window_op("update", WindowOp::Hide);
  shell.emitted.clear();
  shell.log.clear();

  // A different version, to see that the existing window receives the new payload. The log shows
  // no second build.
  shell.publish(published(newer + ".1"));
  manual_update_check(shell);
  EXPECT_EQ(shell.log, (std::vector<std::string>{"update:show", "update:focus"})) << "no second window";
  EXPECT_TRUE(shell.visible("update"));
  ASSERT_EQ(shell.emitted.size(), 1u);
  EXPECT_EQ(shell.emitted[0].first, "upd:init");
  EXPECT_EQ(shell.emitted[0].second["version"], newer + ".1");
}

TEST_F(Checks, EveryFinishedLoadOfTheUpdatePageResendsInitAndAStartedOneDoesNothing) {
  shell.publish(published(newer));
  shell.run_tasks();
  // A Started load sends nothing and shows nothing.
  shell.windows.at("update").desc.on_page_load(PageLoad::Started, "velkor://localhost/update.html");
  EXPECT_TRUE(shell.emitted.empty());
  EXPECT_FALSE(shell.visible("update"));
  finish_update_page_load();
  finish_update_page_load();  // a reload
  EXPECT_EQ(shell.emitted.size(), 2u);
}

TEST_F(Checks, InitPayloadIsTheEmptyObjectWithoutARecordedUpdate) {
  // With no recorded update the payload is an empty object, and `dump` gives "{}".
  EXPECT_EQ(update_init_payload(shell), Json::object());
  EXPECT_EQ(update_init_payload(shell).dump(), "{}");
  // `open_update_window` opens even with nothing recorded, and sends the empty payload on load.
  open_update_window(shell);
  finish_update_page_load();
  ASSERT_EQ(shell.emitted.size(), 1u);
  EXPECT_EQ(shell.emitted[0].second.dump(), "{}");
}

TEST_F(Checks, ClosingTheUpdateWindowGoesThroughTheQuitProtocol) {
  shell.publish(published(newer));
  shell.run_tasks();
  // Close goes to the window handler. The window stays, and the quit dialog comes from a queued
  // task.
  shell.window_op("update", WindowOp::Close);
  EXPECT_TRUE(shell.has_window("update"));
  shell.run_tasks();
  EXPECT_TRUE(asked_to_quit());
}

}  // namespace
}  // namespace velkor
