#include "platform/gtk/hand_over_listener.hpp"

#include <glib-unix.h>
#include <glib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace velkor::gtk {
namespace {

constexpr size_t largest_hand_over = 1 << 20;

using Receiver = std::function<void(posix::HandOver)>;

struct Connection {
  std::string bytes;
  Receiver* receive;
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
  posix::HandOver hand_over;
  const bool complete = n == 0 && posix::decode_hand_over(connection->bytes, hand_over);
  if (complete) (void)!write(fd, "k", 1);
  close(fd);
  Receiver* receive = connection->receive;
  delete connection;
  if (complete) (*receive)(std::move(hand_over));
  return G_SOURCE_REMOVE;
}

gboolean on_listener_readable(gint fd, GIOCondition, gpointer data) {
  const int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (client >= 0)
    g_unix_fd_add(client, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_connection_readable,
                  new Connection{{}, static_cast<Receiver*>(data)});
  return G_SOURCE_CONTINUE;
}

}  // namespace

void accept_hand_overs(int listen_fd, std::function<void(posix::HandOver)> receive) {
  if (listen_fd < 0) return;
  g_unix_fd_add(listen_fd, G_IO_IN, on_listener_readable, new Receiver(std::move(receive)));
}

}  // namespace velkor::gtk
