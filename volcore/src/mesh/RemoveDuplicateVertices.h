// Welds duplicate vertices of V and F in place. Each vertex gets a key: its
// coordinates when epsilon <= 0, else each coordinate divided by the cell size
// 10 * epsilon and rounded half away from zero. Vertices are sorted by key (x,
// then y, then z) and each run of equal keys becomes one vertex, at the
// coordinates of the run's first member; a NaN key never joins another.
// Triangles keep their order and count, with their corners renumbered (a
// triangle may end with repeated corners). Progress goes from 0 to 99, at most
// once per 1000 vertices or welded vertices.
#pragma once

#include <functional>

#include "mesh/SharedJSMesh.h"

namespace volcore {

// Throws std::out_of_range, before changing anything, when a triangle
// addresses no vertex.
void RemoveDuplicateVertices(SharedJSMesh::Vertices& V, SharedJSMesh::Faces& F, float epsilon,
                             const std::function<void(int)>& progress);

}  // namespace volcore
