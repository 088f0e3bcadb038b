// The page-command workers with real threads; a starter of the test's own counts the
// threads or refuses them. Every wait has a limit, so a fault fails instead of hanging.
#include "util/task_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace velkor {
namespace {

using namespace std::chrono_literals;

// Counts the threads started; refuses to start any while `refuse` is set.
struct CountingStarter {
  std::shared_ptr<std::atomic<int>> started = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<bool>> refuse = std::make_shared<std::atomic<bool>>(false);

  TaskPool::Starter starter() const {
    return [started = started, refuse = refuse](std::function<void()> work) {
      if (*refuse) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      ++*started;
      std::thread(std::move(work)).detach();
    };
  }
};

// Tasks that hold their worker until the gate opens and count themselves.
struct Gate {
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  std::atomic<int> done{0};

  std::function<void()> task() {
    return [this] {
      const int now = ++running;
      for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
      }
      opened.wait_for(10s);
      --running;
      ++done;
    };
  }
};

bool eventually(const std::function<bool()>& condition) {
  for (auto limit = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < limit;) {
    if (condition()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return condition();
}

TEST(TaskPool, GrowsToItsBoundAndQueuesTheRest) {
  CountingStarter threads;
  Gate gate;
  TaskPool pool({3, 10s, threads.starter()});
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(pool.submit(gate.task()));
  EXPECT_TRUE(eventually([&] { return gate.running == 3; }));
  // Every submit has returned: whatever did not start a worker is queued.
  const TaskPool::Counts held = pool.counts();
  EXPECT_EQ(held.workers, 3u);
  EXPECT_EQ(held.idle, 0u);
  EXPECT_EQ(held.queued, 7u);
  EXPECT_EQ(*threads.started, 3);
  gate.open.set_value();
  EXPECT_TRUE(eventually([&] { return gate.done == 10; }));
  EXPECT_EQ(gate.most, 3);
  EXPECT_EQ(*threads.started, 3) << "the queued tasks ran on the same workers";
}

// Runs one task and waits for it, then until the pool's counts show `settled`.
void run_one(TaskPool& pool, const std::function<bool(TaskPool::Counts)>& settled) {
  std::promise<void> ran;
  ASSERT_TRUE(pool.submit([&ran] { ran.set_value(); }));
  ASSERT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
  ASSERT_TRUE(eventually([&] { return settled(pool.counts()); }));
}

TEST(TaskPool, AFreeWorkerTakesTheNextTaskAndAnIdleOneEnds) {
  CountingStarter threads;
  {
    TaskPool pool({4, 10s, threads.starter()});
    for (int i = 0; i < 3; ++i)  // the worker is back waiting before the next
      run_one(pool, [](TaskPool::Counts c) { return c.workers == 1 && c.idle == 1; });
    EXPECT_EQ(*threads.started, 1);
  }
  *threads.started = 0;
  TaskPool brief({4, 10ms, threads.starter()});
  for (int i = 0; i < 2; ++i)  // the worker has ended before the next
    run_one(brief, [](TaskPool::Counts c) { return c.workers == 0; });
  EXPECT_EQ(*threads.started, 2);
}

// The fault this guards: a thread that could not be started ended the program.
TEST(TaskPool, AThreadThatCannotStartRefusesThatTaskOnly) {
  CountingStarter threads;
  Gate gate;
  TaskPool pool({2, 10s, threads.starter()});
  ASSERT_TRUE(pool.submit(gate.task()));
  *threads.refuse = true;
  bool ran = false;
  EXPECT_FALSE(pool.submit([&ran] { ran = true; }));
  *threads.refuse = false;
  EXPECT_TRUE(pool.submit(gate.task()));
  // At the bound nothing new is started, so nothing can fail: the task waits its turn.
  *threads.refuse = true;
  EXPECT_TRUE(pool.submit(gate.task()));
  gate.open.set_value();
  EXPECT_TRUE(eventually([&] { return gate.done == 3; }));
  EXPECT_FALSE(ran);
  EXPECT_EQ(*threads.started, 2);
}

TEST(TaskPool, QueuedTasksGoWithThePool) {
  CountingStarter threads;
  Gate gate;
  auto dropped = std::make_shared<int>(0);
  {
    TaskPool pool({1, 10s, threads.starter()});
    ASSERT_TRUE(pool.submit(gate.task()));
    ASSERT_TRUE(eventually([&] { return gate.running == 1; }));
    ASSERT_TRUE(pool.submit([dropped] { ++*dropped; }));
    EXPECT_EQ(dropped.use_count(), 2);
  }
  EXPECT_EQ(dropped.use_count(), 1) << "the queued task was released";
  gate.open.set_value();
  EXPECT_TRUE(eventually([&] { return gate.done == 1; }));
  EXPECT_EQ(*dropped, 0);
}

// The fault this guards: an exception from a task reached the thread's start and became
// std::terminate's report instead of the program's one line.
TEST(TaskPoolDeathTest, AnExceptionFromATaskEndsTheProgramWithOneLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        TaskPool pool({1, 10s, {}});
        pool.submit([] { throw std::runtime_error("the task broke\non two lines"); });
        std::this_thread::sleep_for(10s);  // the worker ends the process long before
      },
      "^velkor: uncaught exception: the task broke on two lines\n$");
}

}  // namespace
}  // namespace velkor
