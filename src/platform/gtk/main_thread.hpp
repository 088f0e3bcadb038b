#pragma once
// Carrying work to the GTK main thread from any thread.
#include <functional>
#include <future>

namespace velkor::gtk {

// Records the calling thread as the one that runs the main loop.
void mark_main_thread();
bool on_main_thread();

// Queues the work to the main loop, in the order of the calls; returns at once. Work
// queued before the loop runs waits for it.
void post_to_main(std::function<void()> work);

// Runs the work on the main thread and waits for its answer; on the main thread it runs
// at once.
template <class T>
T call_on_main(std::function<T()> work) {
  if (on_main_thread()) return work();
  auto promise = std::make_shared<std::promise<T>>();
  std::future<T> answer = promise->get_future();
  post_to_main([promise, work = std::move(work)] { promise->set_value(work()); });
  return answer.get();
}

}  // namespace velkor::gtk
