// An owned indexed mesh. Destruction frees the triangles, then the vertices.
#pragma once

#include <vector>

#include "T3D/MBoundingBox.h"
#include "T3D/MIndexedTriangle.h"
#include "T3D/MMeshReference.h"
#include "T3D/MPackedInds.h"
#include "T3D/TVec3.h"

namespace volcore {

struct MMesh {
  std::vector<MVec3f> vertices;
  std::vector<MIndexedTriangle> triangles;

  // A borrowed view over this mesh's arrays, valid until they change.
  MMeshReference Reference() const;

  [[nodiscard]] bool VerifyMesh() const { return Reference().VerifyMesh(); }
  MBoundingBox3f ComputeBoundingBox() const { return Reference().ComputeBoundingBox(); }
  MVec3f ComputeFaceNormal(int32_t triangle) const { return Reference().ComputeFaceNormal(triangle); }
  MVec3f ComputeVertexNormal(int32_t vertex, const MPackedInds& cornerLists) const {
    return Reference().ComputeVertexNormal(vertex, cornerLists);
  }
};

}  // namespace volcore
