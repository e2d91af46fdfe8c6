#include "parallel/ParallelThreadCount.h"

#include <atomic>
#include <thread>

namespace volcore {

namespace {
// 0: no override, follow the machine.
std::atomic<unsigned> overrideCount{0};
}  // namespace

unsigned threadCountForReported(unsigned reported) { return reported == 0 ? 8u : reported; }

unsigned parallelThreadCount() {
  const unsigned forced = overrideCount.load(std::memory_order_relaxed);
  if (forced != 0) return forced;
  static const unsigned machine = threadCountForReported(std::thread::hardware_concurrency());
  return machine;
}

ScopedParallelThreadCount::ScopedParallelThreadCount(unsigned count)
    : previous_(overrideCount.exchange(count == 0 ? 1u : count)) {}

ScopedParallelThreadCount::~ScopedParallelThreadCount() { overrideCount.store(previous_); }

}  // namespace volcore
