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

#include "platform/posix/own_folder.hpp"
#include "platform/posix/user_dirs.hpp"
#include "util/fatal.hpp"

namespace velkor::posix {
namespace {

const char* runtime_dir() {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  return dir && dir[0] == '/' ? dir : nullptr;
}

// The lock and the socket are the first things a launch needs: without them the program
// does not run, which is an ordinary failure of its start (exit code 1), not a crash.
[[noreturn]] void cannot_run(const std::string& why) { fail("running the application failed: " + why); }

// A socket's address. sun_path holds 107 bytes and a NUL; a longer path (a deep home
// folder, a long identifier) is reached through a descriptor of its folder, as
// /proc/self/fd/N/<name>, which the kernel resolves as it would the whole path.
class SocketAddress {
 public:
  // `folder_fd`, when given, is the socket's folder, already open.
  explicit SocketAddress(const std::filesystem::path& path, int folder_fd = -1) {
    address_.sun_family = AF_UNIX;
    if (fits(path.string())) return;
    if (folder_fd < 0) {
      folder_fd_ = folder_fd = open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (folder_fd < 0) {
        error_ = "cannot open " + path.parent_path().string() + ": " + std::strerror(errno);
        return;
      }
    }
    if (!fits("/proc/self/fd/" + std::to_string(folder_fd) + "/" + path.filename().string()))
      error_ = "socket path too long: " + path.string();
  }
  ~SocketAddress() {
    if (folder_fd_ >= 0) close(folder_fd_);
  }
  SocketAddress(const SocketAddress&) = delete;
  SocketAddress& operator=(const SocketAddress&) = delete;

  // Why the address cannot be formed; empty when it can.
  const std::string& error() const { return error_; }
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address_); }
  socklen_t size() const { return sizeof address_; }

 private:
  bool fits(const std::string& text) {
    if (text.size() >= sizeof address_.sun_path) return false;
    std::memcpy(address_.sun_path, text.c_str(), text.size() + 1);
    return true;
  }

  sockaddr_un address_{};
  int folder_fd_ = -1;
  std::string error_;
};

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

// The folder of the user's own that holds the lock and the socket, held open; a refused
// one ends the launch.
OwnFolder take_own_folder(const InstancePlace& place) {
  auto opened = OwnFolder::open(place.own_root, place.own_below, Missing::make);
  if (auto* folder = std::get_if<OwnFolder>(&opened)) return std::move(*folder);
  const FolderRefusal& refused = std::get<FolderRefusal>(opened);
  const std::string folder = refused.folder.string();
  switch (refused.reason) {
    case FolderRefusal::Reason::link:
      cannot_run(folder + " is a symbolic link");
    case FolderRefusal::Reason::not_a_folder:
      cannot_run(folder + " is not a folder");
    case FolderRefusal::Reason::other_users:
      cannot_run(folder + " belongs to another user");
    case FolderRefusal::Reason::writable_by_others:
      cannot_run(folder + " is writable by other users");
    case FolderRefusal::Reason::unusable:
      break;
  }
  cannot_run(folder + ": cannot open: " + std::strerror(refused.error));
}

}  // namespace

InstancePlace instance_place(const std::string& identifier) {
  const std::string lock = identifier + ".lock", socket = identifier + ".sock";
  if (const char* runtime = runtime_dir()) {
    const std::filesystem::path dir = runtime;
    return {dir / lock, dir / socket, {}};
  }
  const std::optional<std::filesystem::path> cache = user_cache_dir();
  if (!cache)
    cannot_run("no folder of the user's own for the single-instance lock: neither XDG_RUNTIME_DIR nor a home "
               "folder is set");
  const std::filesystem::path own = *cache / identifier;
  return {own / lock, own / socket, *cache, identifier};
}

namespace {

// The claim in `folder_fd` (AT_FDCWD: the place's paths as they are), where `in_folder`
// gives each of the place's files its name.
template <class Name>
std::optional<FirstInstance> claim_in(const InstancePlace& place, int folder_fd, Name in_folder) {
  FirstInstance held;
  held.lock_fd = openat(folder_fd, in_folder(place.lock).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (held.lock_fd < 0) cannot_run("cannot open " + place.lock.string() + ": " + std::strerror(errno));
  // Another user's lock (a place shared by mistake) would have this launch hand its
  // arguments to that user's socket.
  struct stat lock_status {};
  if (fstat(held.lock_fd, &lock_status) != 0 || lock_status.st_uid != geteuid())
    cannot_run(place.lock.string() + " belongs to another user");
  if (flock(held.lock_fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(held.lock_fd);
    if (error == EWOULDBLOCK) return std::nullopt;
    cannot_run("cannot lock " + place.lock.string() + ": " + std::strerror(error));
  }

  // Holding the lock makes any socket file left there stale.
  unlinkat(folder_fd, in_folder(place.socket).c_str(), 0);
  const SocketAddress address(place.socket, folder_fd == AT_FDCWD ? -1 : folder_fd);
  if (!address.error().empty()) cannot_run(address.error());
  held.listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (held.listen_fd < 0 || bind(held.listen_fd, address.get(), address.size()) != 0 || listen(held.listen_fd, 16) != 0)
    cannot_run("cannot listen on " + place.socket.string() + ": " + std::strerror(errno));
  return held;
}

}  // namespace

std::optional<FirstInstance> claim_first_instance(const InstancePlace& place) {
  if (place.own_root.empty()) {
    return claim_in(place, AT_FDCWD, [](const std::filesystem::path& path) { return path; });
  }
  return claim_first_instance(place, take_own_folder(place));
}

std::optional<FirstInstance> claim_first_instance(const InstancePlace& place, const OwnFolder& folder) {
  // The names are taken in the folder that was checked.
  return claim_in(place, folder.fd(), [](const std::filesystem::path& path) { return path.filename(); });
}

bool hand_over_to_running(const std::filesystem::path& socket_path, const HandOver& hand_over, const Reach& reach) {
  const SocketAddress address(socket_path);
  if (!address.error().empty()) return false;
  for (int attempt = 0; attempt < reach.tries; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(reach.pause);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) continue;
    if (connect(fd, address.get(), address.size()) == 0) {
      const bool delivered = deliver(fd, encode_hand_over(hand_over), reach.delivery);
      close(fd);
      return delivered;
    }
    close(fd);
  }
  return false;
}

}  // namespace velkor::posix
