// How the contour of one slice is split into parts run on the process's pool
// of threads: at most `count` parts, each taking at least
// `minWindowsPerThread` windows, so small slices stay on the calling thread.
#pragma once

#include <cstddef>

namespace bitmap::suction {

struct ContourThreads {
  unsigned count = 1;
  size_t minWindowsPerThread = 1;

  // The process's thread count (parallel::threadCount()).
  static ContourThreads forMachine();
};

}  // namespace bitmap::suction
