#include "slicing/SliceObject.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "math/TPolygon.h"
#include "meshplane/IntersectionMeshPlane.h"
#include "slicing/NestedSection.h"
#include "slicing/UnitedSection.h"

namespace volcore {

namespace {

using Tarvo3D::LibrariesLEGACY::Math::IntersectionMeshPlane;
using Tarvo3D::LibrariesLEGACY::Math::IntersectionOnFace;

// The plane of world height h in object space: through R·(0, 0, h) with the
// unit normal (m2, m6, m10), the world Z row of the placement.
SectionPlane planeAtHeight(const MOrthoMat4f& matrix, const MOrthoMat4f& inverse, float h) {
  MVec3f normal{matrix[2], matrix[6], matrix[10]};
  normal *= 1.0f / normal.Length();
  return {inverse.Apply(MVec3f{0, 0, h}), normal};
}

// The lowest and highest world height of the vertices, widened by a margin
// far beyond the rounding of the cut's own plane in object space. A
// coordinate that is not finite gives the whole line: such a vertex may meet
// any plane.
std::pair<float, float> worldHeightRange(const Eigen::Map<const kernels::MatrixX3f>& V, const MOrthoMat4f& m) {
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  float low = kInfinity, high = -kInfinity;
  for (Eigen::Index v = 0; v < V.rows(); ++v) {
    const float z = m[2] * V(v, 0) + m[6] * V(v, 1) + m[10] * V(v, 2) + m[14];
    if (!std::isfinite(z)) return {-kInfinity, kInfinity};
    low = std::min(low, z);
    high = std::max(high, z);
  }
  const float margin = 1e-4f * std::max({1.0f, std::fabs(low), std::fabs(high), high - low});
  return {low - margin, high + margin};
}

}  // namespace

ObjectToCut::ObjectToCut(Eigen::Map<const kernels::MatrixX3f> V, Eigen::Map<const kernels::MatrixX3i> F,
                         std::shared_ptr<const kernels::AABB> tree, std::shared_ptr<const BodyRoles> roles,
                         const MOrthoMat4f& matrix)
    : V_(V),
      F_(F),
      tree_(std::move(tree)),
      matrix_(matrix),
      // Any point the inverse gives for (0, 0, h) lies at world height h only
      // with the general inverse when the axes are not orthogonal (sheared).
      inverse_(matrix.PlacementInverse()),
      roles_(std::move(roles)) {
  std::tie(zLow_, zHigh_) = worldHeightRange(V_, matrix_);
}

void ObjectToCut::AppendCut(float h, CacheSlices::Layer& layer) const {
  if (roles_->unite) {
    AppendUnitedSection(V_, F_, *tree_, *roles_, matrix_, planeAtHeight(matrix_, inverse_, h), layer);
  } else {
    appendNestedCut(h, layer);
  }
}

void ObjectToCut::appendNestedCut(float h, CacheSlices::Layer& layer) const {
  static const Eigen::VectorXi noComponents;
  const SectionPlane plane = planeAtHeight(matrix_, inverse_, h);
  std::vector<IntersectionOnFace> records;
  IntersectionMeshPlane::Execute(V_, F_, *tree_, noComponents, plane.point, plane.normal, false, records);
  AppendNestedSection(records, matrix_, layer);
}

}  // namespace volcore
