#include "platform/gtk/hand_over_listener.hpp"

#include <glib-unix.h>
#include <glib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "util/fatal.hpp"

namespace velkor::gtk {
namespace {

constexpr size_t largest_hand_over = 1 << 20;

struct Listener {
  int fd;
  std::function<void(posix::HandOver)> receive;
  HandOverLimits limits;
  guint watch = 0;  // the listening socket's source; 0 while not accepting
  bool backing_off = false;
  std::size_t held = 0;
};

struct Connection {
  Listener* listener = nullptr;
  int fd = -1;
  guint watch = 0;
  guint timer = 0;
  std::string bytes{};
};

gboolean on_listener_readable(gint fd, GIOCondition, gpointer data);

// Watches the listening socket again, unless a back-off runs or the connections are at
// their bound.
void listen_again(Listener& listener) {
  if (listener.watch || listener.backing_off || listener.held >= listener.limits.connections) return;
  listener.watch = g_unix_fd_add(listener.fd, G_IO_IN, guarded_entry<on_listener_readable>, &listener);
}

// Also called from the connection's own callbacks: removing a source that is being
// dispatched is safe, and they return G_SOURCE_REMOVE after it.
void end_connection(Connection* connection) {
  g_source_remove(connection->watch);
  g_source_remove(connection->timer);
  close(connection->fd);
  Listener& listener = *connection->listener;
  delete connection;
  --listener.held;
  listen_again(listener);
}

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
  Listener& listener = *connection->listener;
  end_connection(connection);
  if (complete) listener.receive(std::move(hand_over));
  return G_SOURCE_REMOVE;
}

gboolean on_connection_late(gpointer data) {
  end_connection(static_cast<Connection*>(data));
  return G_SOURCE_REMOVE;
}

gboolean on_backoff_over(gpointer data) {
  auto& listener = *static_cast<Listener*>(data);
  listener.backing_off = false;
  listen_again(listener);
  return G_SOURCE_REMOVE;
}

gboolean on_listener_readable(gint fd, GIOCondition, gpointer data) {
  auto& listener = *static_cast<Listener*>(data);
  const int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (client < 0) {
    if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED) return G_SOURCE_CONTINUE;
    // Out of descriptors or memory: the waiting connection keeps the socket readable, so
    // asking again at once would only spin.
    listener.watch = 0;
    listener.backing_off = true;
    g_timeout_add(static_cast<guint>(listener.limits.backoff.count()), guarded_entry<on_backoff_over>, &listener);
    return G_SOURCE_REMOVE;
  }
  auto* connection = new Connection{&listener, client};
  connection->watch =
      g_unix_fd_add(client, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), guarded_entry<on_connection_readable>, connection);
  connection->timer =
      g_timeout_add(static_cast<guint>(listener.limits.deadline.count()), guarded_entry<on_connection_late>, connection);
  if (++listener.held < listener.limits.connections) return G_SOURCE_CONTINUE;
  listener.watch = 0;  // until one of them ends
  return G_SOURCE_REMOVE;
}

}  // namespace

void accept_hand_overs(int listen_fd, std::function<void(posix::HandOver)> receive, HandOverLimits limits) {
  if (listen_fd < 0) return;
  // Lives as long as the process.
  listen_again(*new Listener{listen_fd, std::move(receive), limits});
}

}  // namespace velkor::gtk
