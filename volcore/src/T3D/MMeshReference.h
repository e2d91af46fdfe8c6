// A borrowed indexed mesh: counts and pointers into arrays owned elsewhere.
#pragma once

#include <cstdint>

#include "T3D/MBoundingBox.h"
#include "T3D/MIndexedTriangle.h"
#include "T3D/MPackedInds.h"
#include "T3D/TVec3.h"

namespace volcore {

struct MMeshReference {
  int32_t vertexCount = 0;
  int32_t triangleCount = 0;
  const MVec3f* vertices = nullptr;
  const MIndexedTriangle* triangles = nullptr;

  // True when every index lies in [0, vertexCount) and every coordinate is a
  // normal finite float (so zero fails too). Examines every element.
  [[nodiscard]] bool VerifyMesh() const;
  // The box of all vertices; the invalid box when there are none.
  MBoundingBox3f ComputeBoundingBox() const;
  MVec3f ComputeFaceNormal(int32_t triangle) const;
  MVec3f ComputeVertexNormal(int32_t vertex, const MPackedInds& cornerLists) const;
};

}  // namespace volcore
