#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>

#include "platform/posix/files.hpp"
#include "platform/posix/user_dirs.hpp"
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
TEST(UpdateFiles, TheOwnTemporaryFolderIsTheApplicationsFolderInTheUsersCache) {
  struct Case {
    const char* cache;  // nullptr: unset
    const char* home;
    const char* own;
  };
  const Case cases[] = {
      {"/c", "/home/u", "/c/app.id"},
      {nullptr, "/home/u", "/home/u/.cache/app.id"},
      {"relative", "/home/u", "/home/u/.cache/app.id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.own);
    const testing::ScopedEnvironment environment{
        {"XDG_CACHE_HOME", c.cache}, {"HOME", c.home}, {"XDG_RUNTIME_DIR", "/run/user/7"}, {"TMPDIR", "/var/tmp"}};
    EXPECT_EQ(posix::app_cache_dir("app.id"), fs::path(c.own));
  }
}

class PrivateFolder : public ::testing::Test {
 protected:
  testing::TempFolder temp_;
  const fs::path root_ = temp_.path();
};

// Another user who makes "velkor-update" first in the shared temporary folder, where the
// download once went, does not stop this user's download.
TEST_F(PrivateFolder, AnotherUsersUpdateFolderInTheSharedTemporaryFolderDoesNotMatter) {
  const fs::path shared_tmp = root_ / "tmp";
  const fs::path theirs = shared_tmp / "velkor-update";
  fs::create_directories(theirs);
  const bool other_user = chown(theirs.c_str(), 65534, 65534) == 0 && chmod(theirs.c_str(), 0700) == 0;
  const fs::path cache = root_ / "home" / ".cache";
  const testing::ScopedEnvironment environment{
      {"XDG_CACHE_HOME", cache.c_str()}, {"XDG_RUNTIME_DIR", nullptr}, {"TMPDIR", shared_tmp.c_str()}};
  const auto own = posix::app_cache_dir("app.id");
  ASSERT_TRUE(own.has_value());
  const UpdateFiles files = update_files(*own, "1.3.0");
  EXPECT_EQ(files.folder, cache / "app.id" / "velkor-update");
  EXPECT_EQ(posix::ensure_private_folder(files.folder), std::nullopt);
  // Missing folders on the way are the user's alone too, as the XDG rules ask.
  for (const fs::path& folder : {cache, cache / "app.id", files.folder}) {
    struct stat status {};
    ASSERT_EQ(lstat(folder.c_str(), &status), 0) << folder;
    EXPECT_EQ(status.st_mode & 07777, 0700u) << folder;
  }
  EXPECT_TRUE(fs::is_empty(theirs));
  if (!other_user) GTEST_SKIP() << "a folder of another user needs root; the place was checked";
}

// The user's own folder is never emptied by the system: a download takes the installers
// that earlier updates left, and only those.
TEST_F(PrivateFolder, ADownloadRemovesOtherVersionsInstallersOnly) {
  const UpdateFiles files = update_files(root_, "1.4.0");
  fs::create_directories(files.folder);
  const char* names[] = {"velkor-setup-1.3.0.run", "velkor-setup-1.3.0.part", "velkor-setup-1.4.0.run",
                         "velkor-setup-1.4.0.part", "notes.txt", "velkor-setup-1.3.0.log"};
  for (const char* name : names) posix::FileWriter::create(files.folder / name).value().close(0600);
  remove_other_installers(files);
  for (const char* name : names) {
    const bool kept = !std::string_view(name).starts_with("velkor-setup-1.3.0.") ||
                      std::string_view(name).ends_with(".log");
    EXPECT_EQ(fs::exists(files.folder / name), kept) << name;
  }
}

TEST_F(PrivateFolder, IsMadeForThisUserAlone) {
  const fs::path folder = root_ / "missing-parent" / "velkor-update";
  EXPECT_EQ(posix::ensure_private_folder(folder), std::nullopt);
  struct stat status {};
  ASSERT_EQ(lstat(folder.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0700u);
  EXPECT_EQ(posix::ensure_private_folder(folder), std::nullopt) << "an existing one of ours is kept";
}

TEST_F(PrivateFolder, RefusesAPlantedFolderOrLink) {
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
      {"a dangling link", [](const fs::path& f, const fs::path& t) { fs::create_symlink(t / "none", f); },
       "更新文件夹是符号链接"},
      {"a file", [](const fs::path& f, const fs::path&) { close(creat(f.c_str(), 0600)); },
       "更新文件夹不是文件夹"},
      {"writable by the group", [](const fs::path& f, const fs::path&) { mkdir(f.c_str(), 0700), chmod(f.c_str(), 0770); },
       "更新文件夹可被其他用户写入"},
      {"writable by all", [](const fs::path& f, const fs::path&) { mkdir(f.c_str(), 0700), chmod(f.c_str(), 0707); },
       "更新文件夹可被其他用户写入"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = root_ / "velkor-update";
    fs::remove_all(folder);
    c.plant(folder, target);
    const auto refused = posix::ensure_private_folder(folder);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(*refused, std::string(c.refusal) + "，已拒绝使用：" + folder.string());
    fs::remove_all(folder);
  }
  if (geteuid() == 0) {
    const fs::path folder = root_ / "velkor-update";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    EXPECT_EQ(posix::ensure_private_folder(folder), "更新文件夹属于其他用户，已拒绝使用：" + folder.string());
  }
}

// What `work` answers when run by a user who may not write in `root` (root may write
// anywhere, so a child that has given up root's rights stands in for that user).
std::string as_user_who_cannot_write_in(const fs::path& root, std::string (*work)(const fs::path&)) {
  if (geteuid() != 0) {
    chmod(root.c_str(), 0555);
    std::string answer = work(root);
    chmod(root.c_str(), 0700);
    return answer;
  }
  chmod(root.c_str(), 0755);
  int channel[2];
  if (pipe(channel) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
    const std::string answer = work(root);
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

TEST_F(PrivateFolder, OneThatCannotBeMadeFailsAsAFileInItWould) {
  const std::string answers = as_user_who_cannot_write_in(root_, [](const fs::path& root) {
    const fs::path folder = root / "velkor-update";
    auto file = posix::FileWriter::create(folder / "velkor-setup-1.3.0.part");
    return posix::ensure_private_folder(folder).value_or("made") + " | " + (file ? "created" : file.error());
  });
  EXPECT_EQ(answers, "No such file or directory (os error 2) | No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(root_ / "velkor-update"));
}

TEST_F(PrivateFolder, FilesAreWrittenWithoutFollowingALink) {
  const fs::path victim = root_ / "victim";
  { auto keep = posix::FileWriter::create(victim); ASSERT_TRUE(keep.ok()); ASSERT_FALSE(keep->write("keep")); ASSERT_FALSE(keep->close(0600)); }
  fs::create_symlink(victim, root_ / "link.part");
  auto file = posix::FileWriter::create(root_ / "link.part");
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error(), "Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(fs::file_size(victim), 4u);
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
