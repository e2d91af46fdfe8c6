// Splits an index range 0 .. n-1 into contiguous chunks and runs a callable
// on each, on threads of their own when asked; every thread is joined before
// the call returns. The callable is copied into each thread. An exception
// thrown on a started thread is carried back and rethrown on the calling
// thread after the join (the first one, when several threads throw); faults
// on those threads are trapped like faults in a guarded body.
#pragma once

#include <cstdint>
#include <thread>
#include <vector>

#include "frame/except.h"
#include "parallel/ParallelThreadCount.h"

namespace volcore {

namespace parallel_detail {

// Starts threads and joins them all when it goes out of scope, so that a
// failure to start a thread or an exception on the calling thread still
// leaves no thread running.
class ThreadGroup {
 public:
  explicit ThreadGroup(unsigned expected) { threads_.reserve(expected); }
  ~ThreadGroup() { joinAll(); }
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;

  template <class Task>
  void start(Task task) {
    threads_.emplace_back([this, task]() mutable { carrier_.run(task); });
  }

  // Joins every thread in start order, then rethrows the first exception
  // that escaped one of them.
  void joinAndRethrow() {
    joinAll();
    carrier_.rethrowIfAny();
  }

 private:
  void joinAll() {
    for (std::thread& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }
  ThreadExceptionCarrier carrier_;
  std::vector<std::thread> threads_;
};

template <class Body>
void runNoRemainderChunks(unsigned n, unsigned threadCount, Body& body, bool threaded) {
  if (n == 0) return;
  const unsigned chunkSize = static_cast<unsigned>((static_cast<uint64_t>(n) + threadCount - 1) / threadCount);
  const unsigned chunkCount = static_cast<unsigned>((static_cast<uint64_t>(n) + chunkSize - 1) / chunkSize);
  const auto chunkBegin = [&](unsigned i) { return static_cast<int>(static_cast<uint64_t>(i) * chunkSize); };
  const auto chunkEnd = [&](unsigned i) {
    const uint64_t end = static_cast<uint64_t>(i + 1) * chunkSize;
    return static_cast<int>(end < n ? end : n);
  };
  if (!threaded) {
    for (unsigned i = 0; i < chunkCount; ++i) body(chunkBegin(i), chunkEnd(i), i);
    return;
  }
  ThreadGroup group(chunkCount);
  for (unsigned i = 0; i < chunkCount; ++i) {
    group.start([body, begin = chunkBegin(i), end = chunkEnd(i), i]() mutable { body(begin, end, i); });
  }
  group.joinAndRethrow();
}

}  // namespace parallel_detail

// T = parallelThreadCount() chunks of n / T items, then the remainder
// [T * (n / T), n). The callable is always called T + 1 times, with
// (begin, end), end excluded. Threaded: each of the T chunks on its own
// thread, the remainder on the calling thread meanwhile.
template <class Body>
void parallel_for_loop(unsigned n, Body body, bool threaded) {
  const unsigned threadCount = parallelThreadCount();
  const unsigned chunkSize = n / threadCount;
  const int remainderBegin = static_cast<int>(threadCount * chunkSize);
  const int remainderEnd = static_cast<int>(n);
  if (!threaded) {
    for (unsigned i = 0; i < threadCount; ++i)
      body(static_cast<int>(i * chunkSize), static_cast<int>((i + 1) * chunkSize));
    body(remainderBegin, remainderEnd);
    return;
  }
  parallel_detail::ThreadGroup group(threadCount);
  for (unsigned i = 0; i < threadCount; ++i) {
    group.start([body, begin = static_cast<int>(i * chunkSize), end = static_cast<int>((i + 1) * chunkSize)]() mutable {
      body(begin, end);
    });
  }
  body(remainderBegin, remainderEnd);
  group.joinAndRethrow();
}

// Chunks of ceil(n / T) items (the last may be shorter), each non-empty, at
// most T of them, called with (begin, end). Nothing is called for n = 0.
// Threaded: every chunk on its own thread; the calling thread runs none.
template <class Body>
void parallel_for_loop_no_reminder(unsigned n, Body body, bool threaded) {
  auto withoutIndex = [body](int begin, int end, unsigned) mutable { body(begin, end); };
  parallel_detail::runNoRemainderChunks(n, parallelThreadCount(), withoutIndex, threaded);
}

// The same with the thread count T given by the caller (at least 1); the
// callable also receives the chunk index, which stays below T.
template <class Body>
void parallel_for_loop_no_reminder(unsigned n, unsigned threadCount, Body body, bool threaded) {
  parallel_detail::runNoRemainderChunks(n, threadCount == 0 ? 1u : threadCount, body, threaded);
}

}  // namespace volcore
