// Unit normals of a triangle and of a vertex of an indexed mesh.
#pragma once

#include <cstdint>

#include "T3D/MIndexedTriangle.h"
#include "T3D/MPackedInds.h"
#include "T3D/TVec3.h"

namespace volcore {

// (Q - P) x (R - P) scaled to unit length (FaceNormal of T3D/RecordRows.h); a
// zero-area triangle gives (0, 0, 0).
MVec3f ComputeFaceNormalAux(const MVec3f* vertices, const MIndexedTriangle* triangles, int32_t triangle);

// The sum of the unit normals of the triangles of the vertex's corners (a
// triangle listed twice counts twice), scaled to unit length. An empty list
// gives NaNs. The vertex count is not read.
MVec3f ComputeVertexNormalAux(int32_t vertexCount, const MVec3f* vertices, const MIndexedTriangle* triangles,
                              const MPackedInds& cornerLists, int32_t vertex);

}  // namespace volcore
