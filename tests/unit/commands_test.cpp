/*
 * Tests `dispatch_command`, which takes an `Invocation` from a page and routes it to one of five
 * commands by exact name. `Call` gives each invocation a `Reply` that counts and records answers
 * in a shared `Answer`. A test can then see whether the command was taken, whether it was answered
 * before returning or inside a queued task, and with what. upd_start and ncbi_fetch answer from a
 * task; when no task can be submitted, they answer an error at once.
 */
#include <gtest/gtest.h>

#include "fake_shell.hpp"
#include "wiring/commands.hpp"

namespace velkor {
namespace {

using testing::FakeShell;

// `count` tells whether a reply was settled exactly once, `ok` whether it resolved, and `value`
// what it carried.
struct Answer {
  int count = 0;
  bool ok = false;
  Json value;
};

// Calls the command and records every answer it gets.
struct Call {
  Call(Shell& shell, std::string name, Json args = Json::object())
      : answer(std::make_shared<Answer>()) {
    // The reply captures the shared pointer, so the `Answer` outlives the invocation whether it is
    // moved into a task or dropped.
    auto record = answer;
    Invocation invocation{std::move(name), std::move(args), "main", Reply([record](bool ok, const Json& value) {
                            ++record->count;
                            record->ok = ok;
                            record->value = value;
                          })};
    // `dispatch_command` returns whether it took the command. A taken command moves the reply
    // away, so `pending()` on the local copy turns false.
    handled = dispatch_command(shell, invocation);
    // As the shell sees it: a command not taken is still in hand, unanswered.
    left_in_hand = invocation.reply.pending();
  }
  std::shared_ptr<Answer> answer;
  bool handled = false;
  bool left_in_hand = false;
};

// Matching is exact: case, trailing whitespace or newline, and prefixes all count as different
// names.
TEST(Commands, OnlyTheFiveExactNamesAreTaken) {
  const std::pair<const char*, bool> cases[] = {
      {"upd_quit", true},   {"upd_start", true},  {"ncbi_fetch", true}, {"upd_install", true},
      {"upd_open_site", true}, {"Upd_quit", false}, {"upd_quit ", false}, {"upd_open", false},
      {"", false},          {"UPD_START", false}, {"ncbi_fetch\n", false}, {"plugin:event|listen", false},
  };
  for (const auto& [name, taken] : cases) {
    SCOPED_TRACE(name);
    FakeShell shell;
    Call call(shell, name);
    EXPECT_EQ(call.handled, taken);
    EXPECT_EQ(call.left_in_hand, !taken) << "a taken command is carried off, any other left alone";
    // Tasks are run so asynchronous commands answer before the count is checked.
    shell.run_tasks();
    // Not taken: the invocation is dropped, and a dropped reply is still settled once.
    EXPECT_EQ(call.answer->count, 1);
  }
}

TEST(Commands, SynchronousOnesAnswerBeforeReturningAsynchronousOnesInATask) {
  FakeShell shell;
  Call open(shell, "upd_open_site", {{"ignored", 1}});
  EXPECT_EQ(open.answer->count, 1);
  EXPECT_TRUE(open.answer->ok);
  // Arguments are ignored; the site is opened through the system and the answer is null.
  EXPECT_EQ(open.answer->value, nullptr);
  EXPECT_EQ(shell.opened, std::vector<std::string>{"https://gene.tamsel.example/download"});

  Call install(shell, "upd_install");
  // Install before any download answers at once, with ok false inside the value.
  EXPECT_EQ(install.answer->value.dump(), R"({"error":"安装包尚未下载完成","ok":false})");

  Call start(shell, "upd_start");
  // upd_start answers only from its task: the count is 0 until `run_tasks`, which runs exactly one
  // task.
  EXPECT_EQ(start.answer->count, 0);
  EXPECT_EQ(shell.run_tasks(), 1u);
  EXPECT_EQ(start.answer->value.dump(), R"({"error":"没有可用的更新信息","ok":false})");
}

TEST(Commands, UpdQuitExitsThenAnswersNull) {
  FakeShell shell;
  // Sets `quitting` and calls exit(0) before answering null.
  Call quit(shell, "upd_quit");
  EXPECT_TRUE(shell.app().quitting);
  EXPECT_EQ(shell.exits, std::vector<int>{0});
  EXPECT_TRUE(quit.answer->ok);
  EXPECT_EQ(quit.answer->value, nullptr);
}

TEST(Commands, UpdStartReportsARunningOrFinishedDownload) {
  FakeShell shell;
  shell.app().update.downloading = true;
  Call running(shell, "upd_start");
  shell.run_tasks();
  EXPECT_EQ(running.answer->value.dump(), R"({"downloading":true,"ok":true})");

  // `downloading` is still true from the first call, yet a finished download with an installer
  // path answers `ready` instead.
  shell.app().update.downloaded = true;
  shell.app().update.installer_path = "/tmp/velkor-update/velkor-setup-1.3.0.exe";
  Call ready(shell, "upd_start");
  shell.run_tasks();
  EXPECT_EQ(ready.answer->value.dump(), R"({"ok":true,"ready":true})");
}

TEST(Commands, NcbiFetchArgumentFailuresRejectWithoutFetching) {
  // An object without url, an array, and url values of the wrong type each give a rejection naming
  // the command and the key.
  const std::pair<Json, const char*> cases[] = {
      {Json::object(), "invalid args `url` for command `ncbi_fetch`: command ncbi_fetch missing required key url"},
      {Json::array(), "invalid args `url` for command `ncbi_fetch`: command ncbi_fetch missing required key url"},
      {{{"url", 5}}, "invalid args `url` for command `ncbi_fetch`: invalid type: integer `5`, expected a string"},
      {{{"url", nullptr}}, "invalid args `url` for command `ncbi_fetch`: invalid type: null, expected a string"},
      {{{"url", {1}}}, "invalid args `url` for command `ncbi_fetch`: invalid type: sequence, expected a string"},
  };
  for (const auto& [args, text] : cases) {
    SCOPED_TRACE(args.dump());
    FakeShell shell;
    Call call(shell, "ncbi_fetch", args);
    // A command with bad arguments is still taken; the rejection arrives through its reply from
    // the task.
    EXPECT_TRUE(call.handled);
    shell.run_tasks();
    EXPECT_EQ(call.answer->count, 1);
    EXPECT_FALSE(call.answer->ok);
    EXPECT_EQ(call.answer->value, text);
  }
}

TEST(Commands, NcbiFetchRejectsARefusedUrlWithTheRelaysMessage) {
  FakeShell shell;
  // An http address is rejected with the relay's message; the extra key x does not matter.
  Call call(shell, "ncbi_fetch", {{"url", "http://eutils.ncbi.nlm.nih.gov/entrez/eutils/esearch.fcgi"}, {"x", 1}});
  shell.run_tasks();
  EXPECT_FALSE(call.answer->ok);
  EXPECT_EQ(call.answer->value, "仅允许 https 请求");
}

// A worker that cannot be started answers that one call, as its command answers a failure;
// the program goes on and later calls run.
TEST(Commands, ACallWithoutAWorkerIsAnsweredWithAnError) {
  const std::string text = "后台任务无法启动：系统资源不足，请稍后重试";
  FakeShell shell;
  // With `refuse_tasks` set, `submit_task` returns false, as when no worker can start.
  shell.refuse_tasks = true;
  Call fetch(shell, "ncbi_fetch", {{"url", "http://eutils.ncbi.nlm.nih.gov/entrez/eutils/x"}});
  Call start(shell, "upd_start");
  EXPECT_TRUE(fetch.handled && start.handled);
  EXPECT_EQ(fetch.answer->count, 1);
  EXPECT_FALSE(fetch.answer->ok);
  EXPECT_EQ(fetch.answer->value, text);
  EXPECT_EQ(start.answer->count, 1);
  EXPECT_TRUE(start.answer->ok);
  // ncbi_fetch rejects its reply, while upd_start resolves ok and reports the failure as ok false
  // in the value.
  EXPECT_EQ(start.answer->value, (Json{{"ok", false}, {"error", text}}));
  EXPECT_EQ(shell.pending_tasks(), 0u);

  shell.refuse_tasks = false;
  // Once tasks are accepted again, a later call queues and answers normally.
  Call later(shell, "ncbi_fetch", {{"url", "http://eutils.ncbi.nlm.nih.gov/entrez/eutils/x"}});
  EXPECT_EQ(shell.run_tasks(), 1u);
  EXPECT_EQ(later.answer->value, "仅允许 https 请求");
}

}  // namespace
}  // namespace velkor
