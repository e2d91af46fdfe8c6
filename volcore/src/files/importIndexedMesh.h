// The body of `import`: copies the mesh a view borrows from JS (float count
// / 3 vertices, integer count / 3 triangles; surplus values are ignored),
// moves the centre of its box to the origin when `center` is set, welds
// exact duplicate vertices and takes the bounding box. Throws OperationError
// "stl empty" for a mesh without vertices, and std::out_of_range when a
// triangle index addresses no vertex.
#pragma once

#include <functional>

#include "mesh/SharedJSMesh.h"
#include "mesh/TempJSMesh.h"

namespace volcore {

void importIndexedMesh(const TempJSMesh& view, bool center, SharedJSMesh* mesh,
                       const std::function<void(int)>& progress);

}  // namespace volcore
