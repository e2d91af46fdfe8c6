/*
 * Pairs parallel::threadCount() with 32768 (1 << 15) windows per part, so a slice under 65536
 * windows traces as one part.
 */
#include "suction/ContourThreads.h"

#include "parallel/ChunkRunner.h"

namespace bitmap::suction {

ContourThreads ContourThreads::forMachine() {
  constexpr size_t kMinWindowsPerThread = 1 << 15;
  return {parallel::threadCount(), kMinWindowsPerThread};
}

}  // namespace bitmap::suction
