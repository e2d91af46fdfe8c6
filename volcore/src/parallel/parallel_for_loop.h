// Splits an index range 0 .. n-1 into contiguous chunks and runs a callable
// on each. Threaded, the chunks run on the process's pool threads and on the
// calling thread (parallel/ChunkRunner.h), and every chunk has ended when the
// call returns; each chunk runs its own copy of the callable. An exception
// thrown by a chunk is carried back and rethrown on the calling thread once
// every chunk has ended (the first one, when several throw); faults in chunks
// are trapped like faults in a guarded body.
#pragma once

#include <cstdint>

#include "frame/except.h"
#include "parallel/ChunkRunner.h"
#include "parallel/ParallelThreadCount.h"

namespace volcore {

namespace parallel_detail {

// Runs chunk(i) for every i in [0, chunkCount) on the process's pool and the
// calling thread, each chunk under the crash guard; returns when all have
// ended, then rethrows the first exception one of them threw (every other
// chunk still runs to its end).
template <class Chunk>
void runOnPool(unsigned chunkCount, Chunk& chunk) {
  ThreadExceptionCarrier failures;
  auto guarded = [&](unsigned i) { failures.run([&] { chunk(i); }); };
  parallel::forEachChunk(chunkCount, guarded);
  failures.rethrowIfAny();
}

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
  auto chunk = [&](unsigned i) {
    Body copy = body;
    copy(chunkBegin(i), chunkEnd(i), i);
  };
  runOnPool(chunkCount, chunk);
}

}  // namespace parallel_detail

// T = parallelThreadCount() chunks of n / T items, then the remainder
// [T * (n / T), n). The callable is always called T + 1 times, with
// (begin, end), end excluded; unthreaded, in that order on the calling thread.
template <class Body>
void parallel_for_loop(unsigned n, Body body, bool threaded) {
  const unsigned threadCount = parallelThreadCount();
  const unsigned chunkSize = n / threadCount;
  const auto chunkBegin = [&](unsigned i) { return static_cast<int>(i * chunkSize); };
  // Chunk T is the remainder.
  const auto chunkEnd = [&](unsigned i) { return i < threadCount ? static_cast<int>((i + 1) * chunkSize) : int(n); };
  if (!threaded) {
    for (unsigned i = 0; i <= threadCount; ++i) body(chunkBegin(i), chunkEnd(i));
    return;
  }
  auto chunk = [&](unsigned i) {
    Body copy = body;
    copy(chunkBegin(i), chunkEnd(i));
  };
  parallel_detail::runOnPool(threadCount + 1, chunk);
}

// Chunks of ceil(n / T) items (the last may be shorter), each non-empty, at
// most T of them, called with (begin, end). Nothing is called for n = 0.
// Unthreaded, the chunks run in index order on the calling thread.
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
