/*
 * Checks and bounds a borrowed mesh; the normal methods hand its arrays to the shared helpers.
 */
#include "T3D/MMeshReference.h"

#include <cmath>
#include <limits>

#include "T3D/MeshNormals.h"

namespace volcore {

namespace {

// Accepts normal floats only: zero, subnormals, infinities and NaN (whose comparisons are all
// false) fail.
bool isNormalFiniteMagnitude(float c) {
  const float magnitude = std::fabs(c);
  return magnitude >= std::numeric_limits<float>::min() && magnitude <= std::numeric_limits<float>::max();
}

}  // namespace

bool MMeshReference::VerifyMesh() const {
  // Keeps scanning after the first failure, so every index and every coordinate is read.
  bool valid = true;
  for (int32_t t = 0; t < triangleCount; ++t) {
    for (int k = 0; k < 3; ++k) {
      const int32_t index = triangles[t][k];
      if (index < 0 || index >= vertexCount) valid = false;
    }
  }
  for (int32_t v = 0; v < vertexCount; ++v) {
    for (int axis = 0; axis < 3; ++axis) {
      if (!isNormalFiniteMagnitude(vertices[v][axis])) valid = false;
    }
  }
  return valid;
}

MBoundingBox3f MMeshReference::ComputeBoundingBox() const {
  if (vertexCount <= 0) return MBoundingBox3f::s_invalidBoundingBox;
  // Starting from vertex 0 avoids the invalid-box case. The else-if is enough because min <= max
  // holds, so a coordinate below min cannot also lie above max.
  MBoundingBox3f box{vertices[0], vertices[0]};
  for (int32_t v = 1; v < vertexCount; ++v) {
    for (int axis = 0; axis < 3; ++axis) {
      const float c = vertices[v][axis];
      if (box.min[axis] > c) {
        box.min[axis] = c;
      } else if (c > box.max[axis]) {
        box.max[axis] = c;
      }
    }
  }
  return box;
}

MVec3f MMeshReference::ComputeFaceNormal(int32_t triangle) const {
  return ComputeFaceNormalAux(vertices, triangles, triangle);
}

MVec3f MMeshReference::ComputeVertexNormal(int32_t vertex, const MPackedInds& cornerLists) const {
  return ComputeVertexNormalAux(vertexCount, vertices, triangles, cornerLists, vertex);
}

}  // namespace volcore
