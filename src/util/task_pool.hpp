#pragma once
// Worker threads for long-running page commands. The pool starts a worker for a task
// when none is free, up to a bound, and queues the tasks beyond it; a worker that has had
// nothing to do for a while ends. So a page that fires thousands of calls holds a bounded
// number of threads, and a thread that cannot be started costs one call, not the program.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace velkor {

// Runs `task`, guarded, on a detached thread of its own. A thread that cannot be started
// ends the process (thread_not_started): the caller has no way to go on without it.
void start_task_thread(std::function<void()> task);

class TaskPool {
 public:
  // Starts `work` on a new detached thread, or throws when no thread can be started.
  using Starter = std::function<void(std::function<void()> work)>;

  struct Options {
    std::size_t workers = 64;
    std::chrono::milliseconds idle_end{10'000};
    Starter start;  // empty: std::thread
  };

  explicit TaskPool(Options options);
  // Tasks still queued are dropped unrun; running ones finish on their own threads.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Runs the task on a free worker, a new one, or, with every worker busy and the bound
  // reached, queued for the first worker that comes free. False when the task needed a
  // new worker and its thread could not be started: the task is dropped unrun.
  bool submit(std::function<void()> task);

  // What the pool holds at this moment: workers started and not yet ended, those of them
  // waiting for a task, and tasks waiting for a worker.
  struct Counts {
    std::size_t workers = 0;
    std::size_t idle = 0;
    std::size_t queued = 0;
  };
  Counts counts() const;

 private:
  struct State;
  static void work(const std::shared_ptr<State>& state, std::function<void()> task);
  std::shared_ptr<State> state_;
};

}  // namespace velkor
