/*
 * Tests the Linux update hand-off. It covers the fixed shell script and the argument list that
 * pass a downloaded installer to /bin/sh, and install_update. install_update checks the recorded
 * installer, starts that command with the installer handed over as an open file, tells the update
 * window, and queues a task that ends the program. Each InstallUpdate test builds a temporary tree
 * with an update folder holding a stub installer and an app folder standing as the program's
 * location. It then calls install_update on an InstalledShell and reads back what the fake
 * recorded: started commands, handed files, emitted events, pending tasks and exits. The order is
 * SetUp, then downloaded() to record the file in the app state, then install_update, then
 * run_tasks to let the queued exit happen.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "fake_shell.hpp"
#include "temp_folder.hpp"
#include "updater/commands.hpp"
#include "updater/handoff_linux.hpp"

namespace velkor {
namespace {

using namespace std::chrono_literals;
using testing::FakeShell;
namespace fs = std::filesystem;

TEST(LinuxHandoff, AFixedScriptTakesThePathsAsArgumentsAndTheInstallerAsADescriptor) {
  // With true the installer runs directly, and with false it runs under a single-quoted pkexec.
  // The installer is reached as /proc/$$/fd/3, the descriptor the shell inherits, so the script
  // never names its path. $1 goes to /D= as the install folder, and $2 is the program that exec
  // starts with descriptor 3 closed.
  EXPECT_EQ(linux_handoff_script(true),
            "sleep 2\n"
            "\"/proc/$$/fd/3\" /S \"/D=$1\"\n"
            "exec \"$2\" 3<&-\n");
  EXPECT_EQ(linux_handoff_script(false),
            "sleep 2\n"
            "'pkexec' \"/proc/$$/fd/3\" /S \"/D=$1\"\n"
            "exec \"$2\" 3<&-\n");
  // The optional pair sets the delay (0s gives "sleep 0") and the elevation program. Its path is
  // single-quoted, with each quote inside written as '\'' so it stays part of one word.
  EXPECT_EQ(linux_handoff_script(false, {0s, "/tmp/it's here/pkexec"}),
            "sleep 0\n"
            "'/tmp/it'\\''s here/pkexec' \"/proc/$$/fd/3\" /S \"/D=$1\"\n"
            "exec \"$2\" 3<&-\n");
  // Paths with spaces and backquotes are separate argv entries after the script and the $0 name,
  // so the shell expands them as $1 and $2 and never parses them as code.
  const auto command = linux_handoff_command("/opt/v `y`", "/opt/v `y`/velkor", true);
  EXPECT_EQ(command, (std::vector<std::string>{"/bin/sh", "-c", linux_handoff_script(true), "velkor-update",
                                               "/opt/v `y`", "/opt/v `y`/velkor"}));
}

// The fake shell, running from a program file of the test's choosing.
class InstalledShell : public FakeShell {
 public:
  // Stands in for the running program's location; install_update derives the install folder and
  // the restart command from it.
  fs::path executable_path() override { return exe; }
  fs::path exe;
};

class InstallUpdate : public ::testing::Test {
 protected:
  // Also called from the loop in OnlyAnOwnFileInTheCheckedUpdateFolderRuns after the update folder
  // is removed, so it must rebuild every file and setting a case relies on.
  void SetUp() override {
    fs::create_directories(root_ / "velkor-update");
    fs::create_directories(root_ / "app");
    installer_ = root_ / "velkor-update" / "velkor-setup-1.3.0.run";
    // This exact content is what handed_files is expected to hold when the right file was handed
    // over.
    std::ofstream(installer_) << "#!/bin/sh\n";
    shell_.exe = root_ / "app" / "velkor";
    // An open "update" window is what lets the upd:installing event be emitted;
    // WithoutTheUpdateWindowNoEventIsSent removes it.
    shell_.windows["update"] = {};
    // With the data folder at root_, the update folder install_update checks is
    // root_/velkor-update, where installer_ lives.
    shell_.data_dir = root_;  // the own temporary folder
  }
  // Sets both the path and the flag; install_update needs both, and the file must still pass its
  // checks when the call runs.
  void downloaded() {
    shell_.app().update.installer_path = installer_;
    shell_.app().update.downloaded = true;
  }
  // Renders each event as name plus JSON payload, e.g. "upd:installing {}", so whole sequences
  // compare as strings.
  std::vector<std::string> names_emitted() {
    std::vector<std::string> names;
    for (const auto& [name, payload] : shell_.emitted) names.push_back(name + " " + payload.dump());
    return names;
  }

  InstalledShell shell_;
  testing::TempFolder temp_;
  // Reads temp_, which is declared above it; members initialize in declaration order, so moving
  // temp_ below would read an unbuilt folder.
  const fs::path root_ = temp_.path();
  fs::path installer_;
};

TEST_F(InstallUpdate, WithoutADownloadedInstallerNothingHappens) {
  // Covers two ways of having no installer: nothing recorded, or recorded and then deleted. Both
  // must give the same refusal.
  for (const bool file_gone : {false, true}) {
    SCOPED_TRACE(file_gone ? "the installer file was deleted" : "nothing downloaded");
    if (file_gone) {
      downloaded();
      fs::remove(installer_);
    }
    EXPECT_EQ(install_update(shell_).dump(), R"({"error":"安装包尚未下载完成","ok":false})");
    EXPECT_FALSE(shell_.app().update.installing);
    EXPECT_TRUE(shell_.emitted.empty());
    EXPECT_TRUE(shell_.started.empty());
    EXPECT_EQ(shell_.pending_tasks(), 0u);
  }
}

// What runs is the file the download wrote: a regular file of the user's own in the update
// folder, every folder from the own temporary folder down the user's alone, checked again
// when the installer is about to run. Anything else is no installer of ours.
TEST_F(InstallUpdate, OnlyAnOwnFileInTheCheckedUpdateFolderRuns) {
  const fs::path elsewhere = root_ / "elsewhere.run";
  std::ofstream(elsewhere) << "#!/bin/sh\n";
  struct Case {
    const char* name;
    void (*plant)(const fs::path& installer, const fs::path& elsewhere);
    // When true, the case points the recorded path at `elsewhere` instead of altering the file in
    // the update folder.
    bool recorded_elsewhere = false;
  };
  const Case cases[] = {
      {"a link to a file", [](const fs::path& i, const fs::path& e) { fs::remove(i), fs::create_symlink(e, i); }},
      {"a FIFO", [](const fs::path& i, const fs::path&) { fs::remove(i), mkfifo(i.c_str(), 0700); }},
      {"writable by others", [](const fs::path& i, const fs::path&) { fs::permissions(i, fs::perms::all); }},
      {"the update folder writable by others",
       [](const fs::path& i, const fs::path&) { fs::permissions(i.parent_path(), fs::perms::all); }},
      {"the update folder a link", [](const fs::path& i, const fs::path&) {
         // Moves the real folder away and puts a relative symlink at its name, so the path still
         // resolves to the same file through a link.
         fs::rename(i.parent_path(), i.parent_path().parent_path() / "moved");
         fs::create_directory_symlink("moved", i.parent_path());
       }},
      {"outside the update folder", [](const fs::path&, const fs::path&) {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's leftovers, including the folder a link case moved, before SetUp
    // rebuilds a clean tree.
    fs::remove_all(root_ / "moved");
    fs::remove_all(root_ / "velkor-update");
    SetUp();
    downloaded();
    if (c.recorded_elsewhere) shell_.app().update.installer_path = elsewhere;
    // The change comes after downloaded() recorded the path, so only a check made when
    // install_update runs can catch it.
    c.plant(installer_, elsewhere);
    EXPECT_EQ(install_update(shell_).dump(), R"({"error":"安装包尚未下载完成","ok":false})");
    EXPECT_TRUE(shell_.started.empty());
  }
}

// The recorded path leads out of the update folder to a file of the installer's own name,
// while the update folder holds one too: neither runs.
TEST_F(InstallUpdate, AnInstallerOfTheSameNameOutsideTheUpdateFolderDoesNotRun) {
  // The file carries the installer's own file name but lies outside the update folder, so a match
  // on the name alone is not enough.
  const fs::path outside = root_ / "outside" / installer_.filename();
  fs::create_directories(outside.parent_path());
  std::ofstream(outside) << "#!/bin/sh\necho outside\n";
  downloaded();
  shell_.app().update.installer_path = outside;
  EXPECT_EQ(install_update(shell_).dump(), R"({"error":"安装包尚未下载完成","ok":false})");
  EXPECT_TRUE(shell_.started.empty());
  EXPECT_TRUE(shell_.emitted.empty());
}

// The installer is handed over open, as it was checked: another file put at its name
// between the check and the start is not what the hand-off gets.
TEST_F(InstallUpdate, TheFileHandedOverIsTheFileChecked) {
  downloaded();
  // Runs when the fake starts the command, after install_update's checks. It swaps another file in
  // at the installer's name.
  shell_.on_start = [this] {
    fs::rename(installer_, installer_.string() + ".away");
    std::ofstream(installer_) << "#!/bin/sh\necho impostor\n";
  };
  EXPECT_EQ(install_update(shell_).dump(), R"({"ok":true})");
  // The handed content is still the original stub, so the file was opened before the swap and
  // handed over through that open file.
  EXPECT_EQ(shell_.handed_files, std::vector<std::optional<std::string>>{"#!/bin/sh\n"});
}

TEST_F(InstallUpdate, HandsOverThenEndsTheProgram) {
  downloaded();
  EXPECT_EQ(install_update(shell_).dump(), R"({"ok":true})");
  EXPECT_TRUE(shell_.app().update.installing);
  EXPECT_EQ(names_emitted(), std::vector<std::string>{"upd:installing {}"});
  ASSERT_EQ(shell_.started.size(), 1u);
  // The install folder is the program's parent folder, and true means no elevation because the app
  // folder accepted the write probe.
  EXPECT_EQ(shell_.started[0], linux_handoff_command(root_ / "app", root_ / "app" / "velkor", true));
  EXPECT_EQ(shell_.handed_files, std::vector<std::optional<std::string>>{"#!/bin/sh\n"}) << "the installer, open";
  // The probe file used to test whether the install folder is writable is gone again after the
  // check.
  EXPECT_FALSE(fs::exists(root_ / "app" / ".velkor-write-test"));
  EXPECT_TRUE(shell_.exits.empty()) << "the exit waits for its task";

  // The one queued task sleeps 500ms, marks the app as quitting and exits with status 0.
  EXPECT_EQ(shell_.run_tasks(), 1u);
  EXPECT_EQ(shell_.sleeps, std::vector<std::chrono::nanoseconds>{500ms});
  EXPECT_TRUE(shell_.app().quitting);
  EXPECT_EQ(shell_.exits, std::vector<int>{0});
}

TEST_F(InstallUpdate, AFolderThatCannotTakeAFileAsksForElevation) {
  downloaded();
  // The probe's parent folder does not exist, so the write test fails and the pkexec form of the
  // script is chosen.
  shell_.exe = root_ / "not-a-folder" / "velkor";  // creating the probe there fails
  EXPECT_EQ(install_update(shell_).dump(), R"({"ok":true})");
  ASSERT_EQ(shell_.started.size(), 1u);
  // Index 2 is the script, index 4 the install folder passed as $1, and index 5 the program passed
  // as $2.
  EXPECT_EQ(shell_.started[0][2], linux_handoff_script(false));
  EXPECT_EQ(shell_.started[0][4], (root_ / "not-a-folder").string());
}

TEST_F(InstallUpdate, AnExistingProbeFileIsTruncatedAndRemoved) {
  downloaded();
  // A leftover probe does not make the write test fail. It is opened over and removed, and the
  // result is still no elevation.
  std::ofstream(root_ / "app" / ".velkor-write-test") << "left over";
  EXPECT_EQ(install_update(shell_).dump(), R"({"ok":true})");
  EXPECT_EQ(shell_.started.at(0)[2], linux_handoff_script(true));
  EXPECT_FALSE(fs::exists(root_ / "app" / ".velkor-write-test"));
}

TEST_F(InstallUpdate, ALauncherThatCannotStartFallsBackToTheDownloadPage) {
  downloaded();
  shell_.start_succeeds = false;
  // A failed start returns this error, opens the download page in the browser and queues no exit
  // task.
  EXPECT_EQ(install_update(shell_).dump(), R"({"error":"无法启动安装程序","ok":false})");
  EXPECT_EQ(shell_.opened, std::vector<std::string>{"https://gene.tamsel.example/download"});
  EXPECT_TRUE(shell_.app().update.installing) << "stays set";
  EXPECT_EQ(names_emitted(), std::vector<std::string>{"upd:installing {}"});
  EXPECT_EQ(shell_.pending_tasks(), 0u);
  EXPECT_TRUE(shell_.exits.empty());

  // Nothing was started, so another call tries again.
  shell_.start_succeeds = true;
  // The installing flag alone does not block a retry. Only a hand-off that actually started does,
  // as the next test shows.
  EXPECT_EQ(install_update(shell_).dump(), R"({"ok":true})");
  EXPECT_EQ(shell_.started.size(), 2u);
}

TEST_F(InstallUpdate, ASecondCallAfterAStartedHandOffStartsNothing) {
  downloaded();
  EXPECT_EQ(install_update(shell_).dump(), R"({"ok":true})");
  EXPECT_EQ(install_update(shell_).dump(), R"({"ok":true})");
  EXPECT_EQ(shell_.started.size(), 1u);
  EXPECT_EQ(shell_.emitted.size(), 1u);
  // The second call returns ok without starting, emitting or queuing anything more; the one
  // pending task is the first call's exit.
  EXPECT_EQ(shell_.pending_tasks(), 1u) << "one exit task";
}

TEST_F(InstallUpdate, AnUnknownProgramPathGivesEmptyArguments) {
  downloaded();
  // An empty program path gives empty $1 and $2 instead of a refusal.
  shell_.exe.clear();
  EXPECT_EQ(install_update(shell_).dump(), R"({"ok":true})");
  ASSERT_EQ(shell_.started.size(), 1u);
  EXPECT_EQ(shell_.started[0][4], "");
  EXPECT_EQ(shell_.started[0][5], "");
}

TEST_F(InstallUpdate, WithoutTheUpdateWindowNoEventIsSent) {
  downloaded();
  shell_.windows.erase("update");
  EXPECT_EQ(install_update(shell_).dump(), R"({"ok":true})");
  EXPECT_TRUE(shell_.emitted.empty());
  // The event depends on the window being there, but the hand-off does not.
  EXPECT_EQ(shell_.started.size(), 1u);
}

}  // namespace
}  // namespace velkor
