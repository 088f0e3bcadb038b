#pragma once
// The running instance's side of the hand-over: the launcher made the listening socket
// (platform/posix/single_instance); here it is watched on the main loop.
#include <functional>

#include "platform/posix/hand_over.hpp"

namespace velkor::gtk {

// Takes hand-overs from the listening socket on the main loop and calls `receive` for
// each, on the main thread. Nothing for a negative descriptor.
void accept_hand_overs(int listen_fd, std::function<void(posix::HandOver)> receive);

}  // namespace velkor::gtk
