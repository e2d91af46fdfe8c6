// A hollow blocker: a closed mesh whose volume must stay solid when a model
// is hollowed. The signed distance of the hollowing counts every point inside
// a blocker as outside the part and measures distances to the blocker's
// surface too, so the cavity keeps a full wall around each blocker.
//
// The record holds its own copy of the blocker's positions and indices (taken
// on the JS thread when the call is read, so the job never reads JS memory
// that JS may change or free meanwhile), the object's scale, and the two
// search structures the distance needs: a query tree for nearest-triangle
// searches and fast-winding-number data for inside tests. init builds them on
// the job's thread before the distance pass, which then only reads them.
#pragma once

#include <Eigen/Core>

#include <cstdint>
#include <functional>

#include "kernels/AABB.h"
#include "kernels/MeshMatrices.h"
#include "kernels/fast_winding_number.h"
#include "mesh/TempJSMesh.h"

namespace volcore {

struct HollowBlocker {
  // The blocker's positions (x y z per vertex) and indices (three per
  // triangle); a remainder of one or two values is ignored.
  TempJSMesh view;
  // The object's scale at creation. The distance works on the positions as
  // they are: a caller that hollows a scaled copy scales them (ScalePositions).
  Eigen::Vector3f scale = Eigen::Vector3f::Ones();
  kernels::FastWindingNumber windingNumber;
  kernels::AABB tree;

  // Points the view at copies of the positions (floatCount floats) and
  // indices (intCount int32) and checks once that every index of a whole
  // triangle addresses a vertex.
  void CopyMesh(const float* positions, uint64_t floatCount, const int32_t* indices, uint64_t intCount);

  Eigen::Map<const kernels::MatrixX3f> Vertices() const;
  Eigen::Map<const kernels::MatrixX3i> Faces() const;

  // Multiplies the record's own positions by the factors, column by column.
  void ScalePositions(const Eigen::Vector3f& factors);

  // Builds tree and windingNumber from the positions and indices as they are
  // now, replacing what an earlier call built. progress receives 15 plus
  // the share 5 * splits / triangles of the tree build (one value per split,
  // from 15 up to 19; the signed distance reports 20 once every blocker and
  // the mesh are prepared). A
  // blocker with no whole triangle keeps empty structures (Empty). Throws
  // OperationError("blocker triangle index out of range") when an index
  // addresses no vertex of the blocker, before building anything.
  void init(const std::function<void(int)>& progress);

  // True when the blocker holds no triangle to search: the distance skips it.
  bool Empty() const { return tree.empty(); }
};

}  // namespace volcore
