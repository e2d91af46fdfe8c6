/*
 * Holds one process-wide override of the helpers' thread count, which scopes set and restore;
 * while it is zero, the process's own count is used.
 */
#include "parallel/ParallelThreadCount.h"

#include <atomic>

#include "parallel/ChunkRunner.h"

namespace volcore {

namespace {
// 0: no override, follow the process.
std::atomic<unsigned> overrideCount{0};
}  // namespace

unsigned parallelThreadCount() {
  const unsigned forced = overrideCount.load(std::memory_order_relaxed);
  return forced != 0 ? forced : parallel::threadCount();
}

// A count of 0 is stored as 1, so an active scope never reads as "no override"; the value it
// replaces is kept for the destructor to restore.
ScopedParallelThreadCount::ScopedParallelThreadCount(unsigned count)
    : previous_(overrideCount.exchange(count == 0 ? 1u : count)) {}

ScopedParallelThreadCount::~ScopedParallelThreadCount() { overrideCount.store(previous_); }

}  // namespace volcore
