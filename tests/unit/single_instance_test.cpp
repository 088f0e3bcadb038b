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

namespace velkor::posix {
namespace {

class SingleInstance : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velkor-instance-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    dir_ = pattern;
    place_ = {dir_ / "test.lock", dir_ / "test.sock"};
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
  InstancePlace place_;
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

TEST(SingleInstancePlace, NamedAfterTheIdentifierInTheRuntimeElseTheTemporaryFolder) {
  const std::string uid = std::to_string(getuid());
  struct Case {
    const char* runtime;  // nullptr: unset
    const char* tmpdir;
    std::string folder, base;
  };
  const Case cases[] = {
      {"/run/user/7", "/var/tmp", "/run/user/7", "app.id"},
      {nullptr, "/var/tmp", "/var/tmp", "app.id-" + uid},
      {"relative/dir", nullptr, "/tmp", "app.id-" + uid},
      {"", "", "/tmp", "app.id-" + uid},
  };
  const char* saved_runtime = std::getenv("XDG_RUNTIME_DIR");
  const char* saved_tmpdir = std::getenv("TMPDIR");
  const std::string runtime_before = saved_runtime ? saved_runtime : "";
  const std::string tmpdir_before = saved_tmpdir ? saved_tmpdir : "";
  auto put = [](const char* name, const char* value) { value ? setenv(name, value, 1) : unsetenv(name); };
  for (const Case& c : cases) {
    put("XDG_RUNTIME_DIR", c.runtime);
    put("TMPDIR", c.tmpdir);
    const InstancePlace place = instance_place("app.id");
    EXPECT_EQ(place.lock, std::filesystem::path(c.folder) / (c.base + ".lock")) << c.folder;
    EXPECT_EQ(place.socket, std::filesystem::path(c.folder) / (c.base + ".sock")) << c.folder;
  }
  put("XDG_RUNTIME_DIR", saved_runtime ? runtime_before.c_str() : nullptr);
  put("TMPDIR", saved_tmpdir ? tmpdir_before.c_str() : nullptr);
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

TEST_F(SingleInstanceFilesDeathTest, ALockPathThatIsASymbolicLinkIsFatal) {
  std::filesystem::create_symlink(dir_ / "elsewhere", place_.lock);
  EXPECT_DEATH(claim_first_instance(place_), "cannot open .*test.lock: Too many levels of symbolic links");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "elsewhere"));
}

}  // namespace
}  // namespace velkor::posix
