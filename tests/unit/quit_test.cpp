/*
 * Tests the quit flow against a fake shell: reading the skip-confirm setting, the confirm dialog a
 * quit request queues, and how close requests are handled by window and state. The fixture gives
 * each test its own empty data folder and wires handle_window_event and setup_windows_and_menu
 * into the fake, which leaves one pending start-up task. Dialog answers are taken from
 * shell.answers in order, and run_tasks runs what was queued. An exit shows up in shell.exits
 * rather than ending the process.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>

#include "fake_shell.hpp"
#include "shell/quit.hpp"
#include "shell/windows.hpp"
#include "wiring/setup.hpp"

namespace velkor {
namespace {

using testing::FakeShell;

TEST(Settings, OnlyTheLiteralTrueInAnObjectSkipsTheDialog) {
  // Only a top-level JSON object whose exactly spelled skipCloseConfirm key holds literal true
  // counts. Surrounding whitespace is allowed, but a byte order mark, an invalid UTF-8 byte,
  // trailing text, a second value or an unclosed object all give false.
  const std::pair<std::string, bool> cases[] = {
      {R"({"skipCloseConfirm": true})", true},
      {" \t\r\n{\"skipCloseConfirm\":true,\"other\":[1,2]} \n", true},
      {R"({"skipCloseConfirm": false})", false},
      {R"({"skipCloseConfirm": null})", false},
      {R"({"skipCloseConfirm": 1})", false},
      {R"({"skipCloseConfirm": "true"})", false},
      {R"({"skipCloseConfirm": [true]})", false},
      {R"({"skipCloseConfirm": {}})", false},
      {R"({"SkipCloseConfirm": true})", false},
      {R"([{"skipCloseConfirm": true}])", false},
      {"", false},
      {"   \n", false},
      {"\xEF\xBB\xBF{\"skipCloseConfirm\": true}", false},
      {"{\"skipCloseConfirm\": true, \"x\": \"\xff\"}", false},
      {R"({"skipCloseConfirm": true} x)", false},
      {R"({"skipCloseConfirm": true}{})", false},
      {R"({"skipCloseConfirm": true)", false},
      {"true", false},
  };
  for (const auto& [text, skip] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(skip_close_confirm(text), skip);
  }
}

struct Quit : ::testing::Test {
  Quit() {
    shell.handlers.window_event = handle_window_event;
    // The folder name carries the process id and the test name, and it is removed first, so
    // neither runs nor tests see each other's leftovers.
    dir = std::filesystem::temp_directory_path() /
          ("velkor-quit-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    shell.data_dir = dir / "example.tamsel.gene";
    setup_windows_and_menu(shell);
  }
  ~Quit() override { std::filesystem::remove_all(dir); }

  void write_settings(const std::string& text) {
    std::filesystem::create_directories(*shell.data_dir);
    // Binary mode writes the text byte for byte, which the size-limit cases below count on.
    std::ofstream(*shell.data_dir / "settings.json", std::ios::binary) << text;
  }

  FakeShell shell;
  std::filesystem::path dir;
};

TEST_F(Quit, MissingFolderOrFileShowsTheDialogAndWritesNothing) {
  request_quit(shell);
  // The request does not exit at once: the dialog is queued and appears only after run_tasks. With
  // no answers queued, the dialog is refused.
  EXPECT_TRUE(shell.exits.empty());
  shell.run_tasks();
  ASSERT_EQ(shell.messages.size(), 1u);
  const MessageBox& box = shell.messages[0];
  EXPECT_EQ(box.title, "Velkor");
  EXPECT_EQ(box.text, "确定要退出 Velkor 吗？");
  ASSERT_TRUE(box.buttons);
  EXPECT_EQ(box.buttons->first, "退出");
  EXPECT_EQ(box.buttons->second, "取消");
  EXPECT_TRUE(shell.exits.empty()) << "refused: nothing happens";
  EXPECT_FALSE(shell.app().quitting);
  // Showing the dialog creates no data folder.
  EXPECT_FALSE(std::filesystem::exists(dir));
}

TEST_F(Quit, SkipExitsAtOnceAndAnEditTakesEffectAtTheNextRequest) {
  write_settings(R"({"skipCloseConfirm": true})");
  request_quit(shell);
  EXPECT_EQ(shell.exits, std::vector<int>{0});
  EXPECT_TRUE(shell.app().quitting);
  EXPECT_EQ(shell.pending_tasks(), 1u) << "only the start-up update check";

  // A second shell on the same folder sees the rewritten file, so the setting is read at each
  // request rather than kept. Its one pending task is the dialog, since it never ran the start-up
  // setup.
  FakeShell other;
  other.data_dir = shell.data_dir;
  write_settings(R"({"skipCloseConfirm": false})");
  request_quit(other);
  EXPECT_TRUE(other.exits.empty());
  EXPECT_EQ(other.pending_tasks(), 1u);
}

// Whatever stands at the settings path, the request answers at once: only a regular file
// of a few KiB is read, everything else counts as unreadable and the dialog shows.
TEST_F(Quit, ASettingsPathThatIsNoSmallRegularFileShowsTheDialog) {
  const std::filesystem::path settings = *shell.data_dir / "settings.json";
  const std::string skip = R"({"skipCloseConfirm": true})";
  // padded_skip is exactly settings_file_limit bytes long, so the case after it is one byte over.
  const std::string padded_skip = skip + std::string(settings_file_limit - skip.size(), ' ');
  const struct {
    const char* what;
    std::function<void()> make;
    bool skips;
  } cases[] = {
      {"a regular file", [&] { write_settings(skip); }, true},
      {"a file of exactly the limit", [&] { write_settings(padded_skip); }, true},
      {"a file one byte above the limit", [&] { write_settings(padded_skip + " "); }, false},
      {"a link to a regular file",
       [&] {
         std::ofstream(dir / "real.json") << skip;
         std::filesystem::create_symlink(dir / "real.json", settings);
       },
       true},
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(settings.c_str(), 0600), 0); }, false},
      {"a link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", settings); }, false},
      {"a folder", [&] { std::filesystem::create_directory(settings); }, false},
      {"a dangling link", [&] { std::filesystem::create_symlink(dir / "missing", settings); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clearing the folder each round keeps a FIFO, link or folder from one case out of the next.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(*shell.data_dir);
    c.make();
    // The read runs on another thread so that a read that blocks, as on a FIFO, cannot hang the
    // whole test.
    auto answer = std::async(std::launch::async, [&] { return skip_close_confirm_in(settings); });
    if (answer.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      // A reader stuck on the FIFO is let go before the test fails.
      close(open(settings.c_str(), O_RDWR | O_NONBLOCK));
      // FAIL returns from the test and the future's destructor waits for its thread, so the reader
      // has to be freed before this.
      FAIL() << "reading the settings did not return";
    }
    EXPECT_EQ(answer.get(), c.skips);
  }
}

TEST_F(Quit, ConfirmedDialogExitsWithZero) {
  shell.answers = {true};
  request_quit(shell);
  shell.run_tasks();
  EXPECT_EQ(shell.exits, std::vector<int>{0});
  EXPECT_TRUE(shell.app().quitting);
}

TEST_F(Quit, OnceQuittingARequestExitsAgainWithoutADialog) {
  shell.app().quitting = true;
  request_quit(shell);
  EXPECT_EQ(shell.exits, std::vector<int>{0});
  EXPECT_TRUE(shell.messages.empty());
}

TEST_F(Quit, SeveralDialogsAreIndependent) {
  // Two close requests on main queue two dialogs; the first is refused and the second accepted,
  // giving exactly one exit.
  shell.answers = {false, true};
  shell.window_op("main", WindowOp::Close);
  shell.window_op("main", WindowOp::Close);
  shell.run_tasks();
  EXPECT_EQ(shell.messages.size(), 2u);
  EXPECT_EQ(shell.exits, std::vector<int>{0});
}

TEST_F(Quit, CloseRequestsByWindowAndState) {
  // main asks unless quitting, even while installing. update closes without asking while
  // installing or quitting, and asks otherwise. splash closes, and so does "Main", since labels
  // are case-sensitive.
  const struct {
    const char* label;
    bool quitting;
    bool installing;
    bool closes;
    bool asks;
  } cases[] = {
      {"main", false, false, false, true},   {"update", false, false, false, true},
      {"update", false, true, true, false},  {"main", false, true, false, true},
      {"main", true, false, true, false},    {"update", true, false, true, false},
      {"splash", false, false, true, false}, {"Main", false, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.label) + (c.quitting ? " quitting" : "") + (c.installing ? " installing" : ""));
    FakeShell fresh;
    fresh.handlers.window_event = handle_window_event;
    WindowSpec desc;
    desc.label = c.label;
    fresh.build_window(desc);
    desc.label = "other";  // so that a window that goes is not the last, which ends the run
    fresh.build_window(desc);
    fresh.app().quitting = c.quitting;
    fresh.app().update.installing = c.installing;
    fresh.window_op(c.label, WindowOp::Close);
    EXPECT_EQ(!fresh.has_window(c.label), c.closes);
    // A fresh shell has no start-up task, so a pending task here can only be the dialog. A close
    // never exits by itself.
    EXPECT_EQ(fresh.pending_tasks(), c.asks ? 1u : 0u);
    EXPECT_TRUE(fresh.exits.empty());
  }
}

TEST_F(Quit, OtherWindowEventsChangeNothing) {
  WindowEvent event{"main", WindowEventKind::Focused};
  handle_window_event(shell, event);
  // A focus event is not cancelled and queues nothing beyond the start-up task.
  EXPECT_FALSE(event.close_cancelled);
  EXPECT_EQ(shell.pending_tasks(), 1u);
}

TEST_F(Quit, ExitAfterInstallWaitsHalfASecond) {
  exit_after_install(shell);
  // The half-second wait shows up as the last entry of shell.sleeps.
  EXPECT_EQ(shell.sleeps.back(), std::chrono::milliseconds(500));
  EXPECT_EQ(shell.exits, std::vector<int>{0});
  EXPECT_TRUE(shell.app().quitting);
}

}  // namespace
}  // namespace velkor
