// The single-instance claim and hand-over over real files and sockets, in a folder of the
// test's own, with a listener in this process standing in for the running instance.
#include "platform/posix/single_instance.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <optional>

#include "scoped_environment.hpp"
#include "shared_group.hpp"
#include "temp_folder.hpp"

namespace velkor::posix {
namespace {

class SingleInstance : public ::testing::Test {
 protected:
  velkor::testing::TempFolder temp_;
  const std::filesystem::path dir_ = temp_.path();
  InstancePlace place_{dir_ / "test.lock", dir_ / "test.sock", {}};
};

void release(const FirstInstance& held) {
  close(held.listen_fd);
  close(held.lock_fd);
}

// Takes one hand-over on the listening socket as the running instance does: read to the
// end, decode, acknowledge.
std::future<HandOver> listen_once(int listen_fd) {
  return std::async(std::launch::async, [listen_fd] {
    pollfd p{listen_fd, POLLIN, 0};
    poll(&p, 1, 5000);
    const int fd = accept(listen_fd, nullptr, nullptr);
    std::string bytes;
    char buffer[256];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;)
      if (n > 0) bytes.append(buffer, static_cast<size_t>(n));
    HandOver hand_over;
    if (decode_hand_over(bytes, hand_over)) (void)!write(fd, "k", 1);
    close(fd);
    return hand_over;
  });
}

TEST_F(SingleInstance, TheFirstClaimWinsUntilItsHolderEnds) {
  const auto first = claim_first_instance(place_);
  ASSERT_TRUE(first);
  EXPECT_TRUE(std::filesystem::is_socket(place_.socket));
  EXPECT_FALSE(claim_first_instance(place_));
  EXPECT_FALSE(claim_first_instance(place_));
  release(*first);
  const auto next = claim_first_instance(place_);
  ASSERT_TRUE(next);
  release(*next);
}

TEST_F(SingleInstance, ALaterLaunchHandsItsArgumentsAndFolderToTheRunningOne) {
  const auto first = claim_first_instance(place_);
  ASSERT_TRUE(first);
  const std::vector<std::vector<const char*>> launches = {
      {"velkor"}, {"velkor", "--help"}, {"velkor", "https://www.tamsel.example/", "-x", "", "测试"}};
  for (const auto& argv : launches) {
    auto received = listen_once(first->listen_fd);
    ASSERT_FALSE(claim_first_instance(place_));
    const HandOver sent = this_launch(static_cast<int>(argv.size()), argv.data());
    EXPECT_TRUE(hand_over_to_running(place_.socket, sent));
    const HandOver got = received.get();
    EXPECT_EQ(got.args, std::vector<std::string>(argv.begin(), argv.end()));
    EXPECT_EQ(got.cwd, std::filesystem::current_path().string());
  }
  release(*first);
}

TEST_F(SingleInstance, TheFilesOfACrashedInstanceDoNotBlockTheNextOne) {
  const pid_t child = fork();
  if (child == 0) {
    if (claim_first_instance(place_)) raise(SIGKILL);
    _exit(1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_TRUE(std::filesystem::exists(place_.lock) && std::filesystem::exists(place_.socket));

  const auto first = claim_first_instance(place_);
  ASSERT_TRUE(first);
  auto received = listen_once(first->listen_fd);
  const char* argv[] = {"velkor"};
  EXPECT_TRUE(hand_over_to_running(place_.socket, this_launch(1, argv)));
  EXPECT_EQ(received.get().args, std::vector<std::string>{"velkor"});
  release(*first);
}

TEST_F(SingleInstance, WithNobodyListeningTheLaunchGivesUpAfterFortyTriesTwentyFiveMsApart) {
  const Reach reach;
  EXPECT_EQ(reach.tries, 40);
  EXPECT_EQ(reach.pause, std::chrono::milliseconds(25));
  EXPECT_EQ(reach.delivery, std::chrono::seconds(10));
  // The 39 pauses between the tries are sleeps, so this bounds the count, not the speed.
  const auto begun = std::chrono::steady_clock::now();
  EXPECT_FALSE(hand_over_to_running(place_.socket, HandOver{{"velkor"}, "/"}));
  EXPECT_GE(std::chrono::steady_clock::now() - begun, 39 * reach.pause);
}

TEST_F(SingleInstance, AnInstanceThatNeverAcknowledgesIsLeftAtTheDeliveryLimit) {
  const auto first = claim_first_instance(place_);
  ASSERT_TRUE(first);
  // The kernel completes the connection; nobody accepts or answers.
  EXPECT_FALSE(hand_over_to_running(place_.socket, HandOver{{"velkor"}, "/"},
                                    Reach{1, std::chrono::milliseconds(0), std::chrono::milliseconds(50)}));
  release(*first);
}

std::string home_in_user_database() {
  const passwd* entry = getpwuid(getuid());
  return entry && entry->pw_dir ? entry->pw_dir : "";
}

TEST(SingleInstancePlace, NamedAfterTheIdentifierInTheRuntimeElseInTheUsersCache) {
  struct Case {
    const char* runtime;  // nullptr: unset
    const char* cache;
    const char* home;
    std::string folder, own_root;  // the own folder is own_root/app.id
  };
  const std::string from_database = home_in_user_database() + "/.cache";
  const Case cases[] = {
      {"/run/user/7", "/c", "/home/u", "/run/user/7", ""},
      {nullptr, "/c", "/home/u", "/c/app.id", "/c"},
      {"relative/dir", nullptr, "/home/u", "/home/u/.cache/app.id", "/home/u/.cache"},
      {"", "relative", "/home/u", "/home/u/.cache/app.id", "/home/u/.cache"},
      {nullptr, nullptr, "relative", from_database + "/app.id", from_database},
      {nullptr, nullptr, nullptr, from_database + "/app.id", from_database},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    // The shared temporary folder is never the place, wherever it is.
    const velkor::testing::ScopedEnvironment environment{
        {"XDG_RUNTIME_DIR", c.runtime}, {"XDG_CACHE_HOME", c.cache}, {"HOME", c.home}, {"TMPDIR", "/var/tmp"}};
    const InstancePlace place = instance_place("app.id");
    EXPECT_EQ(place.lock, std::filesystem::path(c.folder) / "app.id.lock");
    EXPECT_EQ(place.socket, std::filesystem::path(c.folder) / "app.id.sock");
    EXPECT_EQ(place.own_root, std::filesystem::path(c.own_root));
    EXPECT_EQ(place.own_below, std::filesystem::path(c.own_root.empty() ? "" : "app.id"));
  }
}

std::filesystem::perms permissions_of(const std::filesystem::path& path) {
  return std::filesystem::symlink_status(path).permissions();
}

TEST_F(SingleInstance, WithoutARuntimeFolderTheClaimMakesAFolderOfTheUsersOwn) {
  const std::filesystem::path cache = dir_ / "home" / ".cache";
  const velkor::testing::ScopedEnvironment environment{{"XDG_RUNTIME_DIR", nullptr}, {"XDG_CACHE_HOME", cache.c_str()}};
  const InstancePlace place = instance_place("app.id");
  ASSERT_EQ(place.own_root / place.own_below, cache / "app.id");
  const auto first = claim_first_instance(place);
  ASSERT_TRUE(first);
  // The missing cache folder is made as the XDG rules ask, 0700, like the own folder.
  for (const auto& folder : {cache, cache / "app.id"}) {
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::symlink_status(folder))) << folder;
    EXPECT_EQ(permissions_of(folder), std::filesystem::perms::owner_all) << folder;
  }
  EXPECT_TRUE(std::filesystem::is_socket(place.socket));
  // A later launch finds the same place and hands over.
  auto received = listen_once(first->listen_fd);
  EXPECT_FALSE(claim_first_instance(instance_place("app.id")));
  const char* argv[] = {"velkor", "x"};
  EXPECT_TRUE(hand_over_to_running(place.socket, this_launch(2, argv)));
  EXPECT_EQ(received.get().args, (std::vector<std::string>{"velkor", "x"}));
  release(*first);
}

// Another user who makes, first, the folder that a launch without $XDG_RUNTIME_DIR once
// took in the shared temporary folder does not keep this user's program from starting.
TEST_F(SingleInstance, AnotherUsersFolderInTheSharedTemporaryFolderDoesNotStopTheClaim) {
  const std::filesystem::path shared_tmp = dir_ / "tmp";
  const std::filesystem::path theirs = shared_tmp / ("app.id-" + std::to_string(getuid()));
  std::filesystem::create_directories(theirs);
  const bool other_user = chown(theirs.c_str(), 65534, 65534) == 0 && chmod(theirs.c_str(), 0700) == 0;
  const std::filesystem::path cache = dir_ / "cache";
  const velkor::testing::ScopedEnvironment environment{
      {"XDG_RUNTIME_DIR", nullptr}, {"XDG_CACHE_HOME", cache.c_str()}, {"TMPDIR", shared_tmp.c_str()}};
  const InstancePlace place = instance_place("app.id");
  EXPECT_EQ(place.own_root / place.own_below, cache / "app.id");
  const auto first = claim_first_instance(place);
  ASSERT_TRUE(first);
  release(*first);
  EXPECT_TRUE(std::filesystem::is_empty(theirs));
  if (!other_user) GTEST_SKIP() << "a folder of another user needs root; the place was checked";
}

// The lock is taken in the folder that was checked, through its descriptor: another folder
// put at its name after the check, whose lock file someone holds, is not where it is taken.
TEST_F(SingleInstance, TheLockIsTakenInTheFolderChecked) {
  const std::filesystem::path cache = dir_ / "cache", own = cache / "app.id";
  const InstancePlace place{own / "app.id.lock", own / "app.id.sock", cache, "app.id"};
  auto opened = OwnFolder::open(place.own_root, place.own_below, Missing::make);
  ASSERT_TRUE(std::holds_alternative<OwnFolder>(opened));
  std::filesystem::rename(own, cache / "app.id.checked");
  std::filesystem::create_directory(own);
  std::ofstream(place.lock).put('x');
  const int planted = open(place.lock.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(planted, LOCK_EX | LOCK_NB), 0);

  const auto first = claim_first_instance(place, std::get<OwnFolder>(opened));
  ASSERT_TRUE(first) << "the lock held in the other folder was taken for this one";
  struct stat held {}, checked {};
  ASSERT_EQ(fstat(first->lock_fd, &held), 0);
  ASSERT_EQ(stat((cache / "app.id.checked" / "app.id.lock").c_str(), &checked), 0);
  EXPECT_EQ(held.st_ino, checked.st_ino);
  release(*first);
  close(planted);
}

// A deep home folder or a long identifier gives a socket path longer than an AF_UNIX
// address holds; the program still claims it and later launches still reach it.
TEST_F(SingleInstance, ASocketPathLongerThanAnAddressHoldsStillWorks) {
  const std::filesystem::path deep = dir_ / std::string(60, 'h') / std::string(60, 'c');
  std::filesystem::create_directories(deep);
  const InstancePlace place{deep / "example.tamsel.gene.lock", deep / "example.tamsel.gene.sock", {}};
  ASSERT_GT(place.socket.string().size(), sizeof(sockaddr_un::sun_path));
  const auto first = claim_first_instance(place);
  ASSERT_TRUE(first);
  EXPECT_TRUE(std::filesystem::is_socket(place.socket));
  auto received = listen_once(first->listen_fd);
  EXPECT_FALSE(claim_first_instance(place));
  const char* argv[] = {"velkor", "deep"};
  EXPECT_TRUE(hand_over_to_running(place.socket, this_launch(2, argv)));
  EXPECT_EQ(received.get().args, (std::vector<std::string>{"velkor", "deep"}));
  release(*first);
}

// sun_path holds 108 bytes: a path of 107 characters and its NUL is bound as it is; one of
// 108 is reached through its folder's descriptor. Either way a later launch reaches it.
TEST_F(SingleInstance, TheSocketPathFitsAnAddressUpTo107Characters) {
  ASSERT_EQ(sizeof(sockaddr_un::sun_path), 108u);
  for (const std::size_t length : {std::size_t{107}, std::size_t{108}}) {
    SCOPED_TRACE(length);
    const std::string folder = dir_.string() + "/";
    const std::filesystem::path socket = folder + std::string(length - folder.size(), 's');
    ASSERT_EQ(socket.string().size(), length);
    const InstancePlace place{dir_ / "test.lock", socket, {}};
    const auto first = claim_first_instance(place);
    ASSERT_TRUE(first);
    EXPECT_TRUE(std::filesystem::is_socket(socket));
    sockaddr_un bound{};
    socklen_t size = sizeof bound;
    ASSERT_EQ(getsockname(first->listen_fd, reinterpret_cast<sockaddr*>(&bound), &size), 0);
    const std::string name(bound.sun_path, strnlen(bound.sun_path, sizeof bound.sun_path));
    if (length == 107) {
      EXPECT_EQ(name, socket.string());
    } else {
      EXPECT_TRUE(name.starts_with("/proc/self/fd/")) << name;
    }
    auto received = listen_once(first->listen_fd);
    const char* argv[] = {"velkor", "edge"};
    EXPECT_TRUE(hand_over_to_running(socket, this_launch(2, argv)));
    EXPECT_EQ(received.get().args, (std::vector<std::string>{"velkor", "edge"}));
    release(*first);
    std::filesystem::remove(socket);
  }
}

TEST(HandOverMessage, KeepsEveryArgumentAndRefusesAnUnendedMessage) {
  const HandOver cases[] = {{{}, ""}, {{"a"}, "/w"}, {{"", "x y", "测试", ""}, "/home/u"}};
  for (const HandOver& sent : cases) {
    HandOver got{{"stale"}, "stale"};
    ASSERT_TRUE(decode_hand_over(encode_hand_over(sent), got));
    EXPECT_EQ(got.args, sent.args);
    EXPECT_EQ(got.cwd, sent.cwd);
  }
  HandOver got;
  for (const std::string& bytes : {std::string(), std::string("/w"), std::string("/w\0a", 4)})
    EXPECT_FALSE(decode_hand_over(bytes, got)) << bytes;
}

// A refused place is an ordinary failure of the start: its one line and exit code 1, no
// abort that crash reporters would take for a crash.
const auto exit_code_1 = ::testing::ExitedWithCode(1);

TEST(SingleInstanceDeathTest, AFolderThatCannotHoldTheLockEndsWithExitCode1) {
  const InstancePlace place{"/nonexistent-velkor/x.lock", "/nonexistent-velkor/x.sock"};
  EXPECT_EXIT(claim_first_instance(place), exit_code_1,
              "^velkor: running the application failed: cannot open /nonexistent-velkor/x.lock: No such file "
              "or directory\n$");
}

using SingleInstanceFilesDeathTest = SingleInstance;

// In the shared temporary folder a lock made by another user would route this launch's
// arguments to that user's socket.
TEST_F(SingleInstanceFilesDeathTest, ALockFileOfAnotherUserIsRefused) {
  { std::ofstream(place_.lock).put('x'); }
  std::filesystem::permissions(place_.lock, std::filesystem::perms::all);
  if (chown(place_.lock.c_str(), geteuid() + 1, static_cast<gid_t>(-1)) != 0)
    GTEST_SKIP() << "making a file of another user needs root";
  EXPECT_EXIT(claim_first_instance(place_), exit_code_1, "belongs to another user");
}

// Another user who makes the folder first, or a link in its place, stops the claim with a
// clear message instead of taking this user's lock and hand-overs.
TEST_F(SingleInstanceFilesDeathTest, AnOwnFolderThatIsALinkOrNoFolderIsRefused) {
  std::filesystem::create_directory(dir_ / "elsewhere");
  std::filesystem::create_symlink(dir_ / "elsewhere", dir_ / "linked");
  std::ofstream(dir_ / "file").put('x');
  for (const char* name : {"linked", "file"}) {
    SCOPED_TRACE(name);
    const InstancePlace place{dir_ / name / "a.lock", dir_ / name / "a.sock", dir_, name};
    EXPECT_EXIT(claim_first_instance(place), exit_code_1,
                "running the application failed: .*" + std::string(name) +
                    (name == std::string("linked") ? " is a symbolic link" : " is not a folder"));
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "elsewhere"));
}

TEST_F(SingleInstanceFilesDeathTest, AnOwnFolderOfAnotherUserIsRefused) {
  const std::filesystem::path folder = dir_ / "theirs";
  std::filesystem::create_directory(folder);
  std::filesystem::permissions(folder, std::filesystem::perms::all);
  if (chown(folder.c_str(), geteuid() + 1, static_cast<gid_t>(-1)) != 0)
    GTEST_SKIP() << "making a folder of another user needs root";
  const InstancePlace place{folder / "a.lock", folder / "a.sock", dir_, "theirs"};
  EXPECT_EXIT(claim_first_instance(place), exit_code_1, "theirs belongs to another user");
  EXPECT_FALSE(std::filesystem::exists(folder / "a.lock"));
}

// The lock's folder is held to the rules of every folder of the user's own, from the cache
// folder down: one that others can write is refused as it is, not shut by the launch (a
// shared cache folder is not ours to close, and what others put there stays there).
TEST_F(SingleInstanceFilesDeathTest, AFolderOnTheWayThatOthersCanWriteIsRefusedNotRepaired) {
  struct Case {
    const char* folder;  // below dir_
    std::filesystem::perms mode;
    bool shared_group = false;  // given a group with other members
  };
  const Case cases[] = {
      {"cache", std::filesystem::perms::all | std::filesystem::perms::sticky_bit},
      {"cache", std::filesystem::perms::all},
      {"cache/app.id", std::filesystem::perms::all},
      {"cache/app.id", std::filesystem::perms::owner_all | std::filesystem::perms::group_all, true},
  };
  const std::optional<gid_t> shared = velkor::testing::shared_group();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    if (c.shared_group && !shared) continue;  // needs root, or such a group
    std::filesystem::remove_all(dir_ / "cache");
    std::filesystem::create_directories(dir_ / "cache" / "app.id");
    std::filesystem::permissions(dir_ / c.folder, c.mode);
    if (c.shared_group) {
      ASSERT_EQ(lchown((dir_ / c.folder).c_str(), -1, *shared), 0);
    }
    const InstancePlace place{dir_ / "cache/app.id/app.id.lock", dir_ / "cache/app.id/app.id.sock", dir_ / "cache",
                              "app.id"};
    EXPECT_EXIT(claim_first_instance(place), exit_code_1,
                "^velkor: running the application failed: " + (dir_ / c.folder).string() +
                    " is writable by other users\n$");
    EXPECT_EQ(permissions_of(dir_ / c.folder), c.mode) << "not repaired";
    EXPECT_TRUE(std::filesystem::is_empty(dir_ / "cache" / "app.id"));
  }
}

TEST_F(SingleInstanceFilesDeathTest, ALockPathThatIsASymbolicLinkIsRefused) {
  std::filesystem::create_symlink(dir_ / "elsewhere", place_.lock);
  EXPECT_EXIT(claim_first_instance(place_), exit_code_1, "cannot open .*test.lock: Too many levels of symbolic links");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "elsewhere"));
}

}  // namespace
}  // namespace velkor::posix
