/*
 * Implements `FakeShell`'s window operations and the work tied to a window coming into sight.
 * `window_op` logs "label:op" and applies the operation. Show, `paint` and Hide release the work
 * `when_shown` queued. Close asks the installed `window_event` handler, and Destroy or an
 * uncancelled close forgets the window. Forgetting sends Destroyed and ends the run when the last
 * window goes. Handlers and waiting work run with the lock these methods took released, so they
 * can call back into the shell.
 */
#include "fake_shell.hpp"

namespace velkor::testing {

void FakeShell::window_op(std::string_view label_view, WindowOp op) {
  std::unique_lock lock(mutex_);
  const std::string label(label_view);
  auto it = windows.find(label);
  // An unknown label is ignored without a log entry.
  if (it == windows.end()) return;
  // Indexed by the `WindowOp` value, so this order must match the enumerators.
  static const char* const names[] = {"show",    "unminimize", "focus", "hide", "close",
                                      "destroy", "fullscreen", "back",  "forward", "reload"};
  log.push_back(label + ":" + names[static_cast<int>(op)]);
  switch (op) {
    case WindowOp::Show:
      it->second.visible = true;
      // Waiting work runs only if the window is not also held back in `unpainted`.
      if (in_sight_locked(label)) release_waiting(lock, label);
      break;
    case WindowOp::Hide:
      it->second.visible = false;
      // Hiding runs the window's waiting work too, rather than leaving it queued.
      release_waiting(lock, label);
      break;
    case WindowOp::ToggleFullscreen: it->second.fullscreen = !it->second.fullscreen; break;
    case WindowOp::Unminimize:
    case WindowOp::Focus:
    case WindowOp::GoBack:
    case WindowOp::GoForward:
    case WindowOp::Reload: break;
    case WindowOp::Destroy: forget_window(lock, label); break;
    case WindowOp::Close: {
      WindowEvent event{label, WindowEventKind::CloseRequested};
      if (handlers.window_event) {
        lock.unlock();
        handlers.window_event(*this, event);
        lock.lock();
      }
      // The handler may cancel the close, or may already have destroyed the window; the `contains`
      // check avoids forgetting it twice.
      if (!event.close_cancelled && windows.contains(label)) forget_window(lock, label);
      break;
    }
  }
}

void FakeShell::when_shown(std::string_view label_view, std::function<void()> work) {
  std::unique_lock lock(mutex_);
  const std::string label(label_view);
  // Work is queued only for an existing window that is not in sight. For an unknown or in-sight
  // window it runs at once.
  if (windows.contains(label) && !in_sight_locked(label)) {
    waiting_[label].push_back(std::move(work));
    return;
  }
  lock.unlock();
  work();
}

void FakeShell::paint(const std::string& label) {
  std::unique_lock lock(mutex_);
  unpainted.erase(label);
  if (in_sight_locked(label)) release_waiting(lock, label);
}

void FakeShell::release_waiting(std::unique_lock<std::recursive_mutex>& lock, const std::string& label) {
  // The list is removed before running, so work queued for the same label while it runs goes into
  // a new list.
  auto node = waiting_.extract(label);
  if (node.empty()) return;
  lock.unlock();
  for (auto& work : node.mapped()) work();
  lock.lock();
}

void FakeShell::forget_window(std::unique_lock<std::recursive_mutex>& lock, const std::string& label) {
  windows.erase(label);
  // After the run ends, windows vanish without Destroyed events or further exits.
  if (loop_ending_) return;
  WindowEvent event{label, WindowEventKind::Destroyed};
  if (handlers.window_event) {
    lock.unlock();
    handlers.window_event(*this, event);
    lock.lock();
  }
  // Work still waiting for a destroyed window runs rather than being dropped.
  release_waiting(lock, label);
  // `loop_ending_` ensures exit 0 is recorded only once when the last window goes.
  if (windows.empty() && !loop_ending_) {
    exits.push_back(0);
    loop_ending_ = true;
  }
}

}  // namespace velkor::testing
