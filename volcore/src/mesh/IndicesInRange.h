// Checks triangle indices that come from outside (JS buffers, files) before
// any code uses them to address vertices.
#pragma once

#include <cstdint>

namespace volcore {

// True when each of the first 3 * (count / 3) indices (the whole triangles)
// lies in [0, vertexCount).
[[nodiscard]] bool IndicesInRange(const int32_t* indices, uint64_t count, uint64_t vertexCount);

}  // namespace volcore
