// The thread count of the parallel range helpers: the process's
// (parallel::threadCount(), from the CPUs it may use), unless a scope
// overrides it.
#pragma once

namespace volcore {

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
