// The thread count of the parallel range helpers: the hardware threads the
// machine reports (eight when it reports none), unless a scope overrides it.
#pragma once

namespace volcore {

// The count used for a machine that reports `reported` hardware threads.
unsigned threadCountForReported(unsigned reported);

// The count the helpers use now.
unsigned parallelThreadCount();

// Makes the helpers use `count` threads (at least 1) while the scope lives,
// on every thread; scopes nest.
class ScopedParallelThreadCount {
 public:
  explicit ScopedParallelThreadCount(unsigned count);
  ~ScopedParallelThreadCount();
  ScopedParallelThreadCount(const ScopedParallelThreadCount&) = delete;
  ScopedParallelThreadCount& operator=(const ScopedParallelThreadCount&) = delete;

 private:
  unsigned previous_;
};

}  // namespace volcore
