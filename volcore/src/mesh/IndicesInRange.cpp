#include "mesh/IndicesInRange.h"

namespace volcore {

bool IndicesInRange(const int32_t* indices, uint64_t count, uint64_t vertexCount) {
  const uint64_t used = count / 3 * 3;
  // A negative index reads as a huge unsigned value, so one comparison
  // catches both ends; the loop has no early exit so that it vectorises.
  bool outOfRange = false;
  for (uint64_t i = 0; i < used; ++i) {
    outOfRange |= static_cast<uint64_t>(static_cast<uint32_t>(indices[i])) >= vertexCount;
  }
  return !outOfRange;
}

}  // namespace volcore
