/*
 * Keeps a blocker's own copy of its mesh and builds search structures from it: CopyMesh copies and
 * checks the indices once, Vertices and Faces map the copy as Eigen matrices, and init builds from
 * the positions as they stand, so ScalePositions must run first to count.
 */
#include "hollowing/HollowBlocker.h"

#include "frame/except.h"
#include "mesh/IndicesInRange.h"

namespace volcore {

void HollowBlocker::CopyMesh(const float* positions, uint64_t floatCount, const int32_t* indices, uint64_t intCount) {
  // The view reads through these pointers only to copy them (OwnCopies).
  view.positions = const_cast<float*>(positions);
  view.floatCount = floatCount;
  view.indices = const_cast<int32_t*>(indices);
  view.intCount = intCount;
  view.OwnCopies();
  view.indicesInRange = IndicesInRange(view.indices, intCount, view.VertexCount());
}

Eigen::Map<const kernels::MatrixX3f> HollowBlocker::Vertices() const {
  return kernels::MapVertices(view.positions, static_cast<Eigen::Index>(view.VertexCount()));
}

Eigen::Map<const kernels::MatrixX3i> HollowBlocker::Faces() const {
  return kernels::MapFaces(view.indices, static_cast<Eigen::Index>(view.TriangleCount()));
}

void HollowBlocker::ScalePositions(const Eigen::Vector3f& factors) {
  // Whole xyz triples only; a trailing one or two floats stay unscaled.
  for (uint64_t i = 0; i + 3 <= view.floatCount; i += 3)
    for (int axis = 0; axis < 3; ++axis) view.positions[i + axis] *= factors[axis];
}

void HollowBlocker::init(const std::function<void(int)>& progress) {
  // Cleared first, so an empty or rejected blocker keeps nothing from an earlier call.
  tree.deinit();
  windingNumber.deinit();
  if (!view.indicesInRange) throw OperationError("blocker triangle index out of range");
  if (view.VertexCount() == 0 || view.TriangleCount() == 0) return;
  const uint64_t triangles = view.TriangleCount();
  uint64_t splits = 0;
  const auto onSplit = [&] {
    ++splits;
    // E.g. 40 splits over 100 triangles report 15 + 200 / 100 = 17.
    if (progress) progress(15 + static_cast<int>(5 * splits / triangles));
  };
  tree.init(Vertices(), Faces(), onSplit);
  windingNumber.init(Vertices(), Faces());
}

}  // namespace volcore
