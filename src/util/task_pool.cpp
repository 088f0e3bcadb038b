#include "util/task_pool.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "util/fatal.hpp"

namespace velkor {

void start_task_thread(std::function<void()> task) {
  try {
    std::thread([task = std::move(task)] { guarded(task); }).detach();
  } catch (const std::system_error& error) {
    thread_not_started("starting a task thread failed", error.code().value());
  }
}

struct TaskPool::State {
  Options options;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> queue;
  std::size_t workers = 0;  // started and not yet ended
  std::size_t idle = 0;     // of them, waiting for a task
  bool stopping = false;
};

// Runs its first task, then queued ones, until it has waited `idle_end` for nothing or the
// pool goes. It holds the state, so the pool may go while it runs.
void TaskPool::work(const std::shared_ptr<State>& state, std::function<void()> task) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    lock.unlock();
    task();
    task = nullptr;  // its captures go before the next wait, outside the lock
    lock.lock();
    ++state->idle;
    const bool woken = state->wake.wait_for(lock, state->options.idle_end,
                                            [&] { return state->stopping || !state->queue.empty(); });
    --state->idle;
    if (!woken || state->stopping) break;
    task = std::move(state->queue.front());
    state->queue.pop_front();
  }
  --state->workers;
}

TaskPool::TaskPool(Options options) : state_(std::make_shared<State>()) {
  if (!options.start) options.start = [](std::function<void()> run) { std::thread(std::move(run)).detach(); };
  state_->options = std::move(options);
}

TaskPool::~TaskPool() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    dropped.swap(state_->queue);
  }
  state_->wake.notify_all();
}

bool TaskPool::submit(std::function<void()> task) {
  {
    std::lock_guard lock(state_->mutex);
    // A waiting worker that no queued task has claimed yet takes it.
    if (state_->idle > state_->queue.size() || state_->workers >= state_->options.workers) {
      state_->queue.push_back(std::move(task));
      state_->wake.notify_one();
      return true;
    }
    ++state_->workers;
  }
  try {
    state_->options.start(
        [state = state_, task = std::move(task)]() mutable { guarded([&] { work(state, std::move(task)); }); });
    return true;
  } catch (...) {
    std::lock_guard lock(state_->mutex);
    --state_->workers;
    return false;
  }
}

TaskPool::Counts TaskPool::counts() const {
  std::lock_guard lock(state_->mutex);
  return Counts{state_->workers, state_->idle, state_->queue.size()};
}

}  // namespace velkor
