// The running instance's hand-over listener on a real socket and GLib's main loop, with
// short limits; silent neighbours connect as local processes of the user can.
#include "platform/gtk/hand_over_listener.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <optional>
#include <vector>

#include "platform/posix/single_instance.hpp"
#include "temp_folder.hpp"

namespace velkor::gtk {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class HandOverListener : public ::testing::Test {
 protected:
  void SetUp() override {
    place_ = {temp_.path() / "a.lock", temp_.path() / "a.sock", {}};
    auto held = posix::claim_first_instance(place_);
    ASSERT_TRUE(held);
    held_ = *held;
  }
  void TearDown() override {
    for (int fd : silent_) close(fd);
    // The folder goes with temp_; the listener lives as long as the process, so the
    // socket stays open under it.
  }

  // Connects and sends half a message, then nothing.
  int connect_silently() {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", place_.socket.c_str());
    EXPECT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(write(fd, "/half", 5), 5);
    silent_.push_back(fd);
    return fd;
  }

  // Runs the main loop for a while; answers how many sources it dispatched.
  static int run_loop(std::chrono::milliseconds duration) {
    int dispatched = 0;
    for (const auto end = Clock::now() + duration; Clock::now() < end;) {
      if (g_main_context_iteration(nullptr, FALSE))
        ++dispatched;
      else
        g_usleep(1000);
    }
    return dispatched;
  }

  // Runs the main loop until `done` or ten seconds have passed.
  static bool run_until(const std::function<bool()>& done) {
    for (const auto end = Clock::now() + 10s; Clock::now() < end && !done();) g_main_context_iteration(nullptr, FALSE);
    return done();
  }

  static int open_descriptors() {
    return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
  }

  std::future<bool> launch_later(std::vector<std::string> args) {
    return std::async(std::launch::async, [socket = place_.socket, args] {
      return posix::hand_over_to_running(socket, {args, "/"}, {400, 25ms, 10s});
    });
  }

  velkor::testing::TempFolder temp_;
  posix::InstancePlace place_;
  posix::FirstInstance held_;
  std::vector<int> silent_;
  std::vector<std::vector<std::string>> received_;
};

TEST_F(HandOverListener, SilentConnectionsAreBoundedAndEndAtTheirDeadline) {
  accept_hand_overs(held_.listen_fd, [this](posix::HandOver h) { received_.push_back(h.args); },
                    {200ms, 3, 50ms});
  const int before = open_descriptors();
  for (int i = 0; i < 10; ++i) connect_silently();
  run_loop(100ms);
  // The ten clients' own descriptors, and three accepted ones at the most.
  EXPECT_LE(open_descriptors(), before + 10 + 3);

  // A real launch still gets through once the silent ones have had their time.
  auto launch = launch_later({"velkor", "later"});
  ASSERT_TRUE(run_until([&] { return !received_.empty(); }));
  EXPECT_TRUE(launch.get());
  EXPECT_EQ(received_, (std::vector<std::vector<std::string>>{{"velkor", "later"}}));
  // Each silent one is closed at its deadline, unanswered.
  EXPECT_TRUE(run_until([&] {
    for (int fd : silent_) {
      char byte;
      if (recv(fd, &byte, 1, MSG_DONTWAIT) != 0) return false;
    }
    return true;
  }));
}

TEST_F(HandOverListener, AFailingAcceptBacksOffInsteadOfSpinning) {
  accept_hand_overs(held_.listen_fd, [this](posix::HandOver h) { received_.push_back(h.args); },
                    {5s, 8, 100ms});
  const int client = connect_silently();
  // No descriptor left for accept: it fails with EMFILE while the connection waits.
  rlimit saved{};
  getrlimit(RLIMIT_NOFILE, &saved);
  rlimit tight = saved;
  const int lowest_free = dup(0);  // a new descriptor takes the lowest free number
  close(lowest_free);
  tight.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  const int dispatched = run_loop(300ms);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_LT(dispatched, 20) << "the loop spun on the listening socket";

  // With descriptors again, the waiting connection is taken.
  const std::string rest("\0velkor\0waited\0", 15);  // after "/half", the folder
  ASSERT_EQ(write(client, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
  shutdown(client, SHUT_WR);
  ASSERT_TRUE(run_until([&] { return !received_.empty(); }));
  EXPECT_EQ(received_, (std::vector<std::vector<std::string>>{{"velkor", "waited"}}));
}

}  // namespace
}  // namespace velkor::gtk
