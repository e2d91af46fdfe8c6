// Cuts one placed mesh at one height into polygons of a layer of the slice
// cache. A mesh whose bodies do not share space: the mesh/plane cut through
// the query tree, each crossing of a face that repeats another face's
// vertices left out, taken to world X and Y, nested into polygons with holes
// and oriented. A mesh whose bodies share space (BodyRoles.h): its bodies'
// sections united (UnitedSection.h).
#pragma once

#include <memory>

#include "T3D/MOrthoMat4f.h"
#include "kernels/AABB.h"
#include "kernels/MeshMatrices.h"
#include "slicing/BodyRoles.h"
#include "slicing/CacheSlices.h"

namespace volcore {

// One placed mesh, ready to be cut at any height: its views, query tree and
// placement, and the world heights its vertices reach.
class ObjectToCut {
 public:
  ObjectToCut(Eigen::Map<const kernels::MatrixX3f> V, Eigen::Map<const kernels::MatrixX3i> F,
              std::shared_ptr<const kernels::AABB> tree, std::shared_ptr<const BodyRoles> roles,
              const MOrthoMat4f& matrix);

  // Whether the plane of world height h may cut the mesh: false only when h
  // lies clearly below or above every vertex.
  bool MayCross(float h) const { return h >= zLow_ && h <= zHigh_; }

  // Appends the polygons of the mesh at world height h to `layer`.
  void AppendCut(float h, CacheSlices::Layer& layer) const;

 private:
  void appendNestedCut(float h, CacheSlices::Layer& layer) const;

  Eigen::Map<const kernels::MatrixX3f> V_;
  Eigen::Map<const kernels::MatrixX3i> F_;
  std::shared_ptr<const kernels::AABB> tree_;
  MOrthoMat4f matrix_;
  MOrthoMat4f inverse_;
  float zLow_, zHigh_;
  std::shared_ptr<const BodyRoles> roles_;
};

}  // namespace volcore
