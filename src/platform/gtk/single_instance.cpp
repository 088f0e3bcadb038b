/*
 * Makes one process the running instance per identifier and user: claim_single_instance takes an
 * exclusive flock on a lock file and, when it gets it, listens on a Unix socket beside it; when
 * another process holds the lock, this process's arguments and working directory are sent over
 * that socket and it exits. accept_hand_overs must come after claim_single_instance, since it
 * watches the descriptor left in listen_fd, and does nothing when there is none. On the main loop
 * each connection is read to end of file, decoded, acknowledged with one byte and passed to the
 * receiver.
 */
#include "platform/gtk/single_instance.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "util/fatal.hpp"

namespace velkor::gtk {
namespace {

// Up to 40 connects 25 ms apart, about one second for a starting instance to begin listening.
constexpr int connect_tries = 40;
constexpr auto connect_pause = std::chrono::milliseconds(25);
// Covers all sending and the wait for the acknowledgement together.
constexpr auto delivery_limit = std::chrono::seconds(10);
// A running instance stops reading a connection once more than 1 MiB has arrived and drops it.
constexpr size_t largest_hand_over = 1 << 20;

int listen_fd = -1;

std::filesystem::path runtime_dir() {
  if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && dir[0] == '/') return dir;
  return g_get_tmp_dir();
}

// The temporary folder is shared by every user, so the names there carry the user id.
std::string base_name(const std::string& identifier) {
  // The same check as runtime_dir, so the user id is added exactly when the shared temporary
  // folder is used.
  if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && dir[0] == '/') return identifier;
  return identifier + "-" + std::to_string(getuid());
}

sockaddr_un socket_address(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string text = path.string();
  // The path and its terminating NUL must fit in sun_path, so a length equal to its size is
  // already too long.
  if (text.size() >= sizeof(addr.sun_path)) fatal("running the application failed: socket path too long: " + text);
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return addr;
}

bool wait_for(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // A deadline already passed fails without polling, so poll is never given a zero or negative
  // timeout.
  if (left.count() <= 0) return false;
  pollfd p{fd, events, 0};
  return poll(&p, 1, static_cast<int>(left.count())) > 0;
}

// Sends the message and waits for the running instance's acknowledgement, all within
// the delivery limit; gives up quietly when it does not come.
void deliver(int fd, const std::string& message) {
  const auto deadline = std::chrono::steady_clock::now() + delivery_limit;
  size_t sent = 0;
  while (sent < message.size()) {
    if (!wait_for(fd, POLLOUT, deadline)) return;
    const ssize_t n = send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno != EAGAIN && errno != EINTR) return;
    if (n > 0) sent += static_cast<size_t>(n);
  }
  // Closing the write side gives the receiver the end of file that marks the message complete.
  shutdown(fd, SHUT_WR);
  char ack = 0;
  if (wait_for(fd, POLLIN, deadline)) (void)!read(fd, &ack, 1);
}

// The program is not handed its argument list, so it is read from the kernel's copy.
std::vector<std::string> own_arguments() {
  std::vector<std::string> args;
  FILE* file = std::fopen("/proc/self/cmdline", "rb");
  if (!file) return args;
  std::string current;
  for (int c; (c = std::fgetc(file)) != EOF;) {
    if (c == 0) {
      args.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(static_cast<char>(c));
    }
  }
  std::fclose(file);
  return args;
}

[[noreturn]] void hand_over_and_exit(const std::filesystem::path& socket_path) {
  HandOver hand_over;
  hand_over.args = own_arguments();
  std::error_code ec;
  hand_over.cwd = std::filesystem::current_path(ec).string();
  const sockaddr_un addr = socket_address(socket_path);
  for (int attempt = 0; attempt < connect_tries; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(connect_pause);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) continue;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
      deliver(fd, encode_hand_over(hand_over));
      close(fd);
      // Exits with code 0 whether or not the acknowledgement came, and below as well when no
      // connect succeeded.
      std::exit(0);
    }
    close(fd);
  }
  std::exit(0);
}

struct Connection {
  std::string bytes;
  std::function<void(HandOver)>* receive;
};

gboolean on_connection_readable(gint fd, GIOCondition, gpointer data) {
  auto* connection = static_cast<Connection*>(data);
  char buffer[4096];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
  if (n > 0) {
    connection->bytes.append(buffer, static_cast<size_t>(n));
    if (connection->bytes.size() <= largest_hand_over) return G_SOURCE_CONTINUE;
  }
  HandOver hand_over;
  const bool complete = n == 0 && decode_hand_over(connection->bytes, hand_over);
  // Written only for a well-formed message read to end of file, so a sender whose message was
  // oversized or malformed gets no acknowledgement.
  if (complete) (void)!write(fd, "k", 1);
  close(fd);
  auto receive = connection->receive;
  // The connection is freed before the receiver runs; receive points to the function owned by the
  // listener.
  delete connection;
  if (complete) (*receive)(std::move(hand_over));
  return G_SOURCE_REMOVE;
}

gboolean on_listener_readable(gint fd, GIOCondition, gpointer data) {
  const int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (client >= 0)
    g_unix_fd_add(client, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_connection_readable,
                  new Connection{{}, static_cast<std::function<void(HandOver)>*>(data)});
  return G_SOURCE_CONTINUE;
}

}  // namespace

std::string encode_hand_over(const HandOver& hand_over) {
  std::string out = hand_over.cwd;
  out.push_back('\0');
  for (const std::string& arg : hand_over.args) {
    out += arg;
    out.push_back('\0');
  }
  return out;
}

bool decode_hand_over(const std::string& bytes, HandOver& out) {
  if (bytes.empty() || bytes.back() != '\0') return false;
  out = {};
  // The first NUL always exists, since the last byte is one. For "/w\0app\0x\0" the working
  // directory is "/w" and the arguments "app" and "x"; "/w\0" gives no arguments.
  size_t start = bytes.find('\0') + 1;
  out.cwd = bytes.substr(0, start - 1);
  while (start < bytes.size()) {
    const size_t end = bytes.find('\0', start);
    out.args.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return true;
}

void claim_single_instance(const std::string& identifier) {
  const std::filesystem::path dir = runtime_dir();
  const std::string base = base_name(identifier);
  const std::filesystem::path lock_path = dir / (base + ".lock");
  const std::filesystem::path socket_path = dir / (base + ".sock");

  // The descriptor stays open for the whole run: the lock ends with the process.
  const int lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0)
    fatal("running the application failed: cannot open " + lock_path.string() + ": " + std::strerror(errno));
  if (flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) hand_over_and_exit(socket_path);
    fatal("running the application failed: cannot lock " + lock_path.string() + ": " + std::strerror(errno));
  }

  // Holding the lock makes any socket file left there stale.
  unlink(socket_path.c_str());
  listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const sockaddr_un addr = socket_address(socket_path);
  if (listen_fd < 0 || bind(listen_fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listen_fd, 16) != 0)
    fatal("running the application failed: cannot listen on " + socket_path.string() + ": " +
          std::strerror(errno));
}

void accept_hand_overs(std::function<void(HandOver)> receive) {
  if (listen_fd < 0) return;
  g_unix_fd_add(listen_fd, G_IO_IN, on_listener_readable,
                new std::function<void(HandOver)>(std::move(receive)));
}

}  // namespace velkor::gtk
