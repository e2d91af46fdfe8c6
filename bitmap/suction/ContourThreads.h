// How the contour of one slice is split over threads: at most `count` threads,
// each taking at least `minWindowsPerThread` windows, so small slices stay on
// the calling thread.
#pragma once

#include <cstddef>

namespace bitmap::suction {

struct ContourThreads {
  unsigned count = 1;
  size_t minWindowsPerThread = 1;

  // One thread per hardware thread the machine reports (at least one).
  static ContourThreads forMachine();
};

}  // namespace bitmap::suction
