// The body of `importRaw`: a triangle soup of `floatCount` floats, nine per
// triangle, becomes floatCount / 3 vertices and floatCount / 9 triangles
// (3t, 3t + 1, 3t + 2). The centre of its box is always stored as
// formerCenter and subtracted only when `center` is set; then exact
// duplicate vertices are welded (joining the corners that triangles share)
// and the bounding box taken. Throws OperationError "stl empty" for a soup
// without a whole vertex.
#pragma once

#include <cstdint>
#include <functional>

#include "mesh/SharedJSMesh.h"

namespace volcore {

void importTriangleSoup(const float* soup, uint64_t floatCount, bool center, SharedJSMesh* mesh,
                        const std::function<void(int)>& progress);

}  // namespace volcore
