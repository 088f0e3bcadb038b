#pragma once
// The running instance's side of the hand-over: the launcher made the listening socket
// (platform/posix/single_instance); here it is watched on the main loop.
#include <chrono>
#include <cstddef>
#include <functional>

#include "platform/posix/hand_over.hpp"

namespace velkor::gtk {

// What one local neighbour may hold of the running instance. Any process of the user
// can connect; a connection that never finishes its message must not keep a descriptor
// for good, nor may many of them take all descriptors.
struct HandOverLimits {
  std::chrono::milliseconds deadline{10'000};  // a connection's whole life, as a launch waits
  std::size_t connections = 8;                 // held at once; later ones wait in the backlog
  std::chrono::milliseconds backoff{250};      // no accepting for this long after accept fails
};

// Takes hand-overs from the listening socket on the main loop and calls `receive` for
// each, on the main thread. Nothing for a negative descriptor.
void accept_hand_overs(int listen_fd, std::function<void(posix::HandOver)> receive, HandOverLimits limits = {});

}  // namespace velkor::gtk
