#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "platform/posix/files.hpp"
#include "platform/posix/own_folder.hpp"
#include "platform/posix/user_dirs.hpp"
#include "fake_user_database.hpp"
#include "scoped_environment.hpp"
#include "temp_folder.hpp"
#include "updater/progress.hpp"
#include "updater/update_files.hpp"

namespace velkor {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Instant = ProgressMeter::Instant;

TEST(UpdateFiles, OnlyAPlainFileNamePieceIsAVersionForFileNames) {
  const std::pair<std::string, bool> cases[] = {
      {"1.3.0", true},        {"v1.3.0-rc.1+build_7", true}, {std::string(64, '9'), true},
      {"", false},            {std::string(65, '9'), false}, {".hidden", false},
      {"..", false},          {"../../x", false},            {"a/b", false},
      {"a\\b", false},        {"1.3 0", false},              {"1.3\n", false},
      {std::string("1.3\0x", 5), false},      {"版本1", false},              {"1.3:0", false},
  };
  for (const auto& [version, plain] : cases) EXPECT_EQ(is_plain_file_name_piece(version), plain) << version;
}

TEST(UpdateFiles, InstallerAndPartialFileNames) {
  const UpdateFiles files = update_files("/home/u/.cache/app.id", "1.3.0");
  EXPECT_EQ(files.folder, "/home/u/.cache/app.id/velkor-update");
  EXPECT_EQ(files.installer, "/home/u/.cache/app.id/velkor-update/velkor-setup-1.3.0.run");
  EXPECT_EQ(files.partial, "/home/u/.cache/app.id/velkor-update/velkor-setup-1.3.0.part");
}

// The user's own temporary folder is the application's folder in the user's cache,
// wherever $XDG_RUNTIME_DIR and the shared temporary folder are.
TEST(UpdateFiles, TheOwnTemporaryFolderIsInTheUsersCache) {
  struct Case {
    const char* cache;  // nullptr: unset
    const char* home;
    const char* own;
  };
  const Case cases[] = {
      {"/c", "/home/u", "/c"},
      {nullptr, "/home/u", "/home/u/.cache"},
      {"relative", "/home/u", "/home/u/.cache"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.own);
    const testing::ScopedEnvironment environment{
        {"XDG_CACHE_HOME", c.cache}, {"HOME", c.home}, {"XDG_RUNTIME_DIR", "/run/user/7"}, {"TMPDIR", "/var/tmp"}};
    EXPECT_EQ(posix::user_cache_dir(), fs::path(c.own));
  }
}

class UpdateFolder : public ::testing::Test {
 protected:
  testing::TempFolder temp_;
  const fs::path root_ = temp_.path();
  const OwnTempDir own_{root_ / "cache", "app.id"};
  const fs::path folder_ = root_ / "cache" / "app.id" / "velkor-update";
};

// Another user who makes "velkor-update" first in the shared temporary folder, where the
// download once went, does not stop this user's download.
TEST_F(UpdateFolder, AnotherUsersUpdateFolderInTheSharedTemporaryFolderDoesNotMatter) {
  const fs::path shared_tmp = root_ / "tmp";
  const fs::path theirs = shared_tmp / "velkor-update";
  fs::create_directories(theirs);
  const bool other_user = chown(theirs.c_str(), 65534, 65534) == 0 && chmod(theirs.c_str(), 0700) == 0;
  const testing::ScopedEnvironment environment{{"XDG_RUNTIME_DIR", nullptr}, {"TMPDIR", shared_tmp.c_str()}};
  auto folder = open_update_folder(own_, posix::Missing::make);
  ASSERT_TRUE(folder.ok()) << folder.error();
  EXPECT_EQ(folder->path(), folder_);
  EXPECT_EQ(update_files(own_.root / own_.below, "1.3.0").folder, folder_);
  EXPECT_TRUE(fs::is_empty(theirs));
  if (!other_user) GTEST_SKIP() << "a folder of another user needs root; the place was checked";
}

// The user's own folder is never emptied by the system: a download takes the installers
// that earlier updates left, and only those.
TEST_F(UpdateFolder, ADownloadRemovesOtherVersionsInstallersOnly) {
  auto folder = open_update_folder(own_, posix::Missing::make);
  ASSERT_TRUE(folder.ok()) << folder.error();
  const UpdateFiles files = update_files(own_.root / own_.below, "1.4.0");
  const std::pair<const char*, bool> names[] = {
      // name, removed
      {"velkor-setup-1.3.0.run", true},   {"velkor-setup-1.3.0.part", true}, {"velkor-setup-1.2.9-rc.1.run", true},
      {"velkor-setup-1.4.0.run", false},  {"velkor-setup-1.4.0.part", false},
      {"other.run", false},               {"x.part", false},                 {"setup-1.3.0.run", false},
      {"my-velkor-setup-1.3.0.run", false}, {"VELKOR-SETUP-1.3.0.run", false}, {"velkor-setup-1.3.0", false},
      {"velkor-setup-1.3.0.log", false},  {"velkor-setup-1.3.0.run.bak", false}, {"notes.txt", false},
  };
  for (const auto& [name, removed] : names) std::ofstream(folder_ / name) << name;
  remove_other_installers(*folder, files);
  for (const auto& [name, removed] : names) EXPECT_EQ(fs::exists(folder_ / name), !removed) << name;
}

// Each folder from the cache folder down that fails the rules of the user's own folders
// ends the download with a text that names it and says why.
TEST_F(UpdateFolder, ARefusedFolderOnTheWayIsNamedWithTheReason) {
  const fs::path target = root_ / "elsewhere";
  fs::create_directory(target);
  struct Case {
    const char* name;
    void (*plant)(const fs::path& folder, const fs::path& target);
    const char* refusal;
  };
  const Case cases[] = {
      {"a link to a folder", [](const fs::path& f, const fs::path& t) { fs::create_directory_symlink(t, f); },
       "更新文件夹是符号链接"},
      {"a file", [](const fs::path& f, const fs::path&) { close(creat(f.c_str(), 0600)); }, "更新文件夹不是文件夹"},
      {"writable by all", [](const fs::path& f, const fs::path&) { mkdir(f.c_str(), 0700), chmod(f.c_str(), 0707); },
       "更新文件夹可被其他用户写入"},
      {"another user's",
       [](const fs::path& f, const fs::path&) { mkdir(f.c_str(), 0700), (void)!chown(f.c_str(), 65534, 65534); },
       "更新文件夹属于其他用户"},
  };
  for (const fs::path& level : {own_.root, own_.root / own_.below, folder_}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(level.string() + ": " + c.name);
      if (std::string_view(c.name) == "another user's" && geteuid() != 0) continue;  // needs root
      // The cache folder itself may be a link to a folder of ours (OwnFolders tests it).
      if (level == own_.root && std::string_view(c.name) == "a link to a folder") continue;
      fs::remove_all(own_.root);
      fs::create_directories(level.parent_path());
      c.plant(level, target);
      const auto folder = open_update_folder(own_, posix::Missing::make);
      ASSERT_FALSE(folder.ok());
      EXPECT_EQ(folder.error(), std::string(c.refusal) + "，已拒绝使用：" + level.string());
    }
  }
  EXPECT_TRUE(fs::is_empty(target));
}

// A cache folder writable by a group that has the user alone (user-private groups, umask
// 002) serves the download; one writable by a group with other members is refused.
TEST_F(UpdateFolder, AGroupWritableCacheFolderServesOnlyWhenTheGroupIsTheUsersAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "a user database of the test's own needs a mount namespace, which needs root";
  static fs::path cache;
  cache = own_.root;
  const std::string answer = testing::with_user_database(testing::fake_passwd, testing::fake_group, [] {
    std::string rows;
    for (const gid_t group : {4300, 4302}) {  // root's alone; another user's primary group
      fs::remove_all(cache);
      fs::create_directories(cache);
      chmod(cache.c_str(), 0770);
      (void)!lchown(cache.c_str(), -1, group);
      const auto folder = open_update_folder({cache, "app.id"}, posix::Missing::make);
      rows += (folder ? "opened " + folder->path().string() : folder.error()) + "\n";
    }
    return rows;
  });
  EXPECT_EQ(answer, "opened " + folder_.string() + "\n" + "更新文件夹可被其他用户写入，已拒绝使用：" + own_.root.string() + "\n");
}

// What `work` answers in a child process, run as the user `user` (which needs root when
// it is another user).
std::string answer_as(uid_t user, std::string (*work)()) {
  int channel[2];
  if (pipe(channel) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    if (user != geteuid() && (setgid(user) != 0 || setuid(user) != 0)) _exit(1);
    const std::string answer = work();
    _exit(write(channel[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size()) ? 0 : 1);
  }
  close(channel[1]);
  std::string answer;
  char buffer[512];
  for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? answer : "the child failed";
}

// A folder of the user's own in which even they may not write (root may write anywhere,
// so a child that has given up root's rights is that user): the update folder that cannot
// be made there fails with the text that creating a file in it would give.
TEST_F(UpdateFolder, OneThatCannotBeMadeFailsAsAFileInItWould) {
  static fs::path locked;
  locked = root_ / "locked";
  fs::create_directory(locked);
  const uid_t user = geteuid() == 0 ? 65534 : geteuid();
  ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
  ASSERT_EQ(chown(locked.c_str(), user, user), 0);
  ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
  const std::string answer = answer_as(user, [] {
    const auto folder = open_update_folder({locked, ""}, posix::Missing::make);
    return folder.ok() ? std::string("made") : folder.error();
  });
  EXPECT_EQ(answer, "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(locked / "velkor-update"));
  chmod(locked.c_str(), 0700);
}

TEST(OsErrorText, IsTheSystemsMessageAndTheNumber) {
  EXPECT_EQ(posix::os_error_text(ENOSPC), "No space left on device (os error 28)");
  EXPECT_EQ(posix::os_error_text(ENOENT), "No such file or directory (os error 2)");
}

// Progress: one step after the last event (or the file's creation) at t0.
struct ProgressCase {
  const char* name;
  std::uint64_t expected_total;
  std::uint64_t received;
  std::chrono::nanoseconds elapsed;
  const char* payload;  // nullptr: no event
};

TEST(Progress, ThrottleAndFigures) {
  const ProgressCase cases[] = {
      {"199.9 ms is 199 whole ms", 1000, 100, 199'900us, nullptr},
      {"200.0 ms is due", 1000, 100, 200ms, R"({"percent":10,"received":100,"speed":500.0,"total":1000})"},
      {"speed over the exact time", 1000, 100, 250ms, R"({"percent":10,"received":100,"speed":400.0,"total":1000})"},
      {"no size known", 0, 5000, 250ms, R"({"percent":0,"received":5000,"speed":20000.0,"total":0})"},
      {"longer than expected is capped", 1000, 1500, 1s, R"({"percent":100,"received":1500,"speed":1500.0,"total":1000})"},
      {"percent rounds down", 3, 2, 1s, R"({"percent":66,"received":2,"speed":2.0,"total":3})"},
      {"a clock before the start is no time", 1000, 100, -5s, nullptr},
      {"no overflow of received × 100", UINT64_MAX, UINT64_MAX - 1, 1s,
       R"({"percent":99,"received":18446744073709551614,"speed":1.8446744073709552e+19,"total":18446744073709551615})"},
  };
  const Instant t0{1h};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgressMeter meter(c.expected_total, t0);
    const auto payload = meter.after_chunk(c.received, t0 + c.elapsed);
    if (c.payload == nullptr) {
      EXPECT_EQ(payload, std::nullopt);
    } else {
      ASSERT_TRUE(payload.has_value());
      EXPECT_EQ(payload->dump(), c.payload);
    }
  }
}

TEST(Progress, EachEventCountsFromTheLastOne) {
  const Instant t0{1h};
  ProgressMeter meter(1000, t0);
  EXPECT_EQ(meter.after_chunk(100, t0 + 100ms), std::nullopt);
  EXPECT_EQ(meter.after_chunk(300, t0 + 200ms)->dump(), R"({"percent":30,"received":300,"speed":1500.0,"total":1000})");
  EXPECT_EQ(meter.after_chunk(500, t0 + 399ms), std::nullopt);
  EXPECT_EQ(meter.after_chunk(700, t0 + 400ms)->dump(), R"({"percent":70,"received":700,"speed":2000.0,"total":1000})");
  EXPECT_EQ(ProgressMeter::final_payload(1024).dump(), R"({"percent":100,"received":1024,"speed":0,"total":1024})");
}

}  // namespace
}  // namespace velkor
