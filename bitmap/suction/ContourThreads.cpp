#include "suction/ContourThreads.h"

#include <algorithm>
#include <thread>

namespace bitmap::suction {

ContourThreads ContourThreads::forMachine() {
  constexpr size_t kMinWindowsPerThread = 1 << 15;
  return {std::max(1u, std::thread::hardware_concurrency()), kMinWindowsPerThread};
}

}  // namespace bitmap::suction
