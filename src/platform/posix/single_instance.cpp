#include "platform/posix/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "util/fatal.hpp"

namespace velkor::posix {
namespace {

const char* runtime_dir() {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  return dir && dir[0] == '/' ? dir : nullptr;
}

// As GLib's g_get_tmp_dir, which the rest of the program uses for the temporary folder.
std::filesystem::path temp_dir() {
  const char* dir = std::getenv("TMPDIR");
  return dir && dir[0] ? dir : "/tmp";
}

sockaddr_un socket_address(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof(addr.sun_path)) fatal("running the application failed: socket path too long: " + text);
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return addr;
}

bool wait_for(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  pollfd p{fd, events, 0};
  return poll(&p, 1, static_cast<int>(left.count())) > 0;
}

bool deliver(int fd, const std::string& message, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  size_t sent = 0;
  while (sent < message.size()) {
    if (!wait_for(fd, POLLOUT, deadline)) return false;
    const ssize_t n = send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    if (n > 0) sent += static_cast<size_t>(n);
  }
  shutdown(fd, SHUT_WR);
  char ack = 0;
  return wait_for(fd, POLLIN, deadline) && read(fd, &ack, 1) == 1;
}

// Makes the folder (0700) when it is missing and makes sure that it is this user's own:
// a real folder, not a link, that no one else may write in or read.
void take_own_folder(const std::filesystem::path& folder) {
  const std::string failed = "running the application failed: " + folder.string();
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) fatal(failed + ": cannot create: " + std::strerror(errno));
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    fatal(failed + (error == ELOOP || error == ENOTDIR ? std::string(" is not a folder")
                                                         : ": cannot open: " + std::string(std::strerror(error))));
  }
  struct stat status {};
  if (fstat(fd, &status) != 0 || status.st_uid != geteuid()) fatal(failed + " belongs to another user");
  // Ours, but opened up by hand: shut it again, as made.
  if ((status.st_mode & 077) != 0 && fchmod(fd, 0700) != 0)
    fatal(failed + ": cannot restrict its permissions: " + std::strerror(errno));
  close(fd);
}

}  // namespace

InstancePlace instance_place(const std::string& identifier) {
  const std::string lock = identifier + ".lock", socket = identifier + ".sock";
  if (const char* runtime = runtime_dir()) {
    const std::filesystem::path dir = runtime;
    return {dir / lock, dir / socket, {}};
  }
  const std::filesystem::path own = temp_dir() / (identifier + "-" + std::to_string(getuid()));
  return {own / lock, own / socket, own};
}

std::optional<FirstInstance> claim_first_instance(const InstancePlace& place) {
  if (!place.own_folder.empty()) take_own_folder(place.own_folder);
  FirstInstance held;
  held.lock_fd = open(place.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (held.lock_fd < 0)
    fatal("running the application failed: cannot open " + place.lock.string() + ": " + std::strerror(errno));
  // In the shared temporary folder another user could create the lock first and hold
  // it, and this launch would hand its arguments to that user's socket.
  struct stat lock_status {};
  if (fstat(held.lock_fd, &lock_status) != 0 || lock_status.st_uid != geteuid())
    fatal("running the application failed: " + place.lock.string() + " belongs to another user");
  if (flock(held.lock_fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(held.lock_fd);
    if (error == EWOULDBLOCK) return std::nullopt;
    fatal("running the application failed: cannot lock " + place.lock.string() + ": " + std::strerror(error));
  }

  // Holding the lock makes any socket file left there stale.
  unlink(place.socket.c_str());
  held.listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const sockaddr_un addr = socket_address(place.socket);
  if (held.listen_fd < 0 || bind(held.listen_fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(held.listen_fd, 16) != 0)
    fatal("running the application failed: cannot listen on " + place.socket.string() + ": " +
          std::strerror(errno));
  return held;
}

bool hand_over_to_running(const std::filesystem::path& socket_path, const HandOver& hand_over, const Reach& reach) {
  const sockaddr_un addr = socket_address(socket_path);
  for (int attempt = 0; attempt < reach.tries; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(reach.pause);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) continue;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
      const bool delivered = deliver(fd, encode_hand_over(hand_over), reach.delivery);
      close(fd);
      return delivered;
    }
    close(fd);
  }
  return false;
}

}  // namespace velkor::posix
