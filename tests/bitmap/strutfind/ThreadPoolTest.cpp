/*
 * Tests ThreadPool. push returns a future with the task's result, and each task gets the index of
 * the thread that runs it. Asking for zero or fewer threads still gives one. stop drains the
 * queue, can be repeated, and any push after it throws logic_error. An exception in a task reaches
 * only that task's future.
 */
#include "strutfind/ThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <stdexcept>

using bitmap::strutfind::ThreadPool;

TEST(ThreadPool, RunsEveryTaskAndHandsBackItsResult) {
  ThreadPool pool(4);
  std::vector<std::future<int>> results;
  for (int i = 0; i < 1000; ++i) results.push_back(pool.push([i](int) { return i * i; }));
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(results[i].get(), i * i);
}

TEST(ThreadPool, AskedForNoThreadsStillHasOne) {
  for (int asked : {0, -3}) {
    ThreadPool pool(asked);
    EXPECT_EQ(pool.size(), 1);
    EXPECT_EQ(pool.push([](int thread) { return thread; }).get(), 0);
  }
}

TEST(ThreadPool, StopRunsEveryQueuedTaskBeforeItReturns) {
  std::atomic<int> done{0};
  ThreadPool pool(2);
  for (int i = 0; i < 200; ++i) {
    pool.push([&done](int) {
      // The sleep keeps tasks running past the push loop, so many are still queued when stop is
      // called.
      std::this_thread::sleep_for(std::chrono::microseconds(100));
      ++done;
    });
  }
  pool.stop();
  EXPECT_EQ(done.load(), 200);
  pool.stop();  // a second stop changes nothing
  EXPECT_THROW(pool.push([](int) {}), std::logic_error);
}

TEST(ThreadPool, TasksGetTheIndexOfTheirThread) {
  ThreadPool pool(3);
  std::vector<std::future<int>> results;
  for (int i = 0; i < 300; ++i) results.push_back(pool.push([](int thread) { return thread; }));
  std::set<int> seen;
  for (auto& result : results) seen.insert(result.get());
  // Only the range is checked, because which threads pick up tasks varies from run to run.
  for (int thread : seen) {
    EXPECT_GE(thread, 0);
    EXPECT_LT(thread, 3);
  }
}

TEST(ThreadPool, AFailingTaskReportsThroughItsFutureAndTheOthersGoOn) {
  ThreadPool pool(2);
  auto failing = pool.push([](int) -> int { throw std::runtime_error("task failed"); });
  auto fine = pool.push([](int) { return 7; });
  EXPECT_THROW(failing.get(), std::runtime_error);
  EXPECT_EQ(fine.get(), 7);
}
