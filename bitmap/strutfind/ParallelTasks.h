// Tasks numbered 0 .. n-1 run on the process's pool of threads
// (parallel/ChunkRunner.h), their failures kept by number.
#pragma once

#include "parallel/ChunkRunner.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <vector>

namespace bitmap::strutfind {

// The exceptions of tasks 0 .. count-1, so that the failure rethrown is the
// one of the lowest number, whichever thread failed first.
class TaskFailures {
 public:
  explicit TaskFailures(uint32_t count) : failures_(count) {}

  template <class Body>
  void run(uint32_t number, Body&& body) noexcept {
    try {
      body();
    } catch (...) {
      failures_[number] = std::current_exception();
    }
  }

  void rethrowFirst() const {
    for (const std::exception_ptr& failure : failures_) {
      if (failure) std::rethrow_exception(failure);
    }
  }

 private:
  std::vector<std::exception_ptr> failures_;
};

// Runs task(k) for k = 0 .. count-1 (task must not throw): in that order on
// the calling thread for `threads` up to 1, else on the process's pool and
// the calling thread, claimed in that order. Returns when all have ended.
template <class Task>
void forEachTask(uint32_t count, uint32_t threads, Task& task) {
  if (threads > 1) {
    parallel::forEachChunk(count, task);
    return;
  }
  for (uint32_t k = 0; k < count; ++k) task(k);
}

}  // namespace bitmap::strutfind
