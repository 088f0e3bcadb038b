// The single-instance claim and hand-over over real files and sockets, in a folder of the
// test's own, with a listener in this process standing in for the running instance.
#include "platform/posix/single_instance.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <optional>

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

// Sets the two variables for the life of the object, then puts back what was there.
class Environment {
 public:
  Environment(const char* runtime, const char* tmpdir) {
    save("XDG_RUNTIME_DIR", runtime);
    save("TMPDIR", tmpdir);
  }
  ~Environment() {
    for (const auto& [name, value] : saved_) put(name.c_str(), value ? value->c_str() : nullptr);
  }

 private:
  static void put(const char* name, const char* value) { value ? setenv(name, value, 1) : unsetenv(name); }
  void save(const char* name, const char* value) {
    const char* before = std::getenv(name);
    saved_.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
    put(name, value);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(SingleInstancePlace, NamedAfterTheIdentifierInTheRuntimeElseInAFolderOfTheUsersOwn) {
  const std::string own = "app.id-" + std::to_string(getuid());
  struct Case {
    const char* runtime;  // nullptr: unset
    const char* tmpdir;
    std::string folder, own_folder;
  };
  const Case cases[] = {
      {"/run/user/7", "/var/tmp", "/run/user/7", ""},
      {nullptr, "/var/tmp", "/var/tmp/" + own, "/var/tmp/" + own},
      {"relative/dir", nullptr, "/tmp/" + own, "/tmp/" + own},
      {"", "", "/tmp/" + own, "/tmp/" + own},
  };
  for (const Case& c : cases) {
    const Environment environment(c.runtime, c.tmpdir);
    const InstancePlace place = instance_place("app.id");
    EXPECT_EQ(place.lock, std::filesystem::path(c.folder) / "app.id.lock") << c.folder;
    EXPECT_EQ(place.socket, std::filesystem::path(c.folder) / "app.id.sock") << c.folder;
    EXPECT_EQ(place.own_folder, std::filesystem::path(c.own_folder)) << c.folder;
  }
}

std::filesystem::perms permissions_of(const std::filesystem::path& path) {
  return std::filesystem::symlink_status(path).permissions();
}

TEST_F(SingleInstance, WithoutARuntimeFolderTheClaimMakesAFolderOfTheUsersOwn) {
  const Environment environment(nullptr, dir_.c_str());
  const InstancePlace place = instance_place("app.id");
  ASSERT_EQ(place.own_folder.parent_path(), dir_);
  const auto first = claim_first_instance(place);
  ASSERT_TRUE(first);
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::symlink_status(place.own_folder)));
  EXPECT_EQ(permissions_of(place.own_folder), std::filesystem::perms::owner_all);
  EXPECT_TRUE(std::filesystem::is_socket(place.socket));
  // A later launch finds the same place and hands over.
  auto received = listen_once(first->listen_fd);
  EXPECT_FALSE(claim_first_instance(instance_place("app.id")));
  const char* argv[] = {"velkor", "x"};
  EXPECT_TRUE(hand_over_to_running(place.socket, this_launch(2, argv)));
  EXPECT_EQ(received.get().args, (std::vector<std::string>{"velkor", "x"}));
  release(*first);

  // The user's own folder opened up by hand is shut again.
  std::filesystem::permissions(place.own_folder, std::filesystem::perms::all);
  const auto next = claim_first_instance(place);
  ASSERT_TRUE(next);
  EXPECT_EQ(permissions_of(place.own_folder), std::filesystem::perms::owner_all);
  release(*next);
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

TEST(SingleInstanceDeathTest, AFolderThatCannotHoldTheLockIsFatal) {
  const InstancePlace place{"/nonexistent-velkor/x.lock", "/nonexistent-velkor/x.sock"};
  EXPECT_DEATH(claim_first_instance(place),
               "velkor: running the application failed: cannot open /nonexistent-velkor/x.lock: No such file");
}

using SingleInstanceFilesDeathTest = SingleInstance;

// In the shared temporary folder a lock made by another user would route this launch's
// arguments to that user's socket.
TEST_F(SingleInstanceFilesDeathTest, ALockFileOfAnotherUserIsFatal) {
  { std::ofstream(place_.lock).put('x'); }
  std::filesystem::permissions(place_.lock, std::filesystem::perms::all);
  if (chown(place_.lock.c_str(), geteuid() + 1, static_cast<gid_t>(-1)) != 0)
    GTEST_SKIP() << "making a file of another user needs root";
  EXPECT_DEATH(claim_first_instance(place_), "belongs to another user");
}

// Another user who makes the folder first, or a link in its place, stops the claim with a
// clear message instead of taking this user's lock and hand-overs.
TEST_F(SingleInstanceFilesDeathTest, AnOwnFolderThatIsALinkOrNoFolderIsFatal) {
  std::filesystem::create_directory(dir_ / "elsewhere");
  std::filesystem::create_symlink(dir_ / "elsewhere", dir_ / "linked");
  std::ofstream(dir_ / "file").put('x');
  for (const char* name : {"linked", "file"}) {
    SCOPED_TRACE(name);
    const InstancePlace place{dir_ / name / "a.lock", dir_ / name / "a.sock", dir_ / name};
    EXPECT_DEATH(claim_first_instance(place), "running the application failed: .*" + std::string(name) + " is not a folder");
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "elsewhere"));
}

TEST_F(SingleInstanceFilesDeathTest, AnOwnFolderOfAnotherUserIsFatal) {
  const std::filesystem::path folder = dir_ / "theirs";
  std::filesystem::create_directory(folder);
  std::filesystem::permissions(folder, std::filesystem::perms::all);
  if (chown(folder.c_str(), geteuid() + 1, static_cast<gid_t>(-1)) != 0)
    GTEST_SKIP() << "making a folder of another user needs root";
  const InstancePlace place{folder / "a.lock", folder / "a.sock", folder};
  EXPECT_DEATH(claim_first_instance(place), "theirs belongs to another user");
  EXPECT_FALSE(std::filesystem::exists(folder / "a.lock"));
}

TEST_F(SingleInstanceFilesDeathTest, ALockPathThatIsASymbolicLinkIsFatal) {
  std::filesystem::create_symlink(dir_ / "elsewhere", place_.lock);
  EXPECT_DEATH(claim_first_instance(place_), "cannot open .*test.lock: Too many levels of symbolic links");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "elsewhere"));
}

}  // namespace
}  // namespace velkor::posix
