// Fast generalized winding numbers of a triangle soup: the solid angle the
// triangles subtend at a point, divided by 4 pi (1 inside a closed outward
// oriented mesh, 0 outside, in between near holes and on open sheets).
//
// The triangles are grouped in a binary tree (ordered along a Morton curve
// of their centroids, each node split where the highest bit of the curve
// position changes, leaves of at most 8 triangles); each node keeps an
// order-2 multipole expansion of its triangles' solid angle about their
// area-weighted centre (the zeroth, first and second area moments of the
// triangles, times their normals). A query walks the tree from the root: a
// node whose centre lies farther from the point than the accuracy scale times
// the node's radius (the largest distance from its centre to a corner of its
// box) answers with its expansion; a leaf nearer than that sums the exact
// solid angles of its triangles. The default accuracy scale is 2, and the
// few nodes seen from just over that (up to kThresholdOpening times the
// scale times their radius) are opened too: the order-2 terms of the many
// nodes seen from just over twice their radius all err the same way in
// symmetric concave layouts (in a torus's hole, near its surface) and added
// up to 5e-3; opened, the winding number stays within 2e-3 of the exact sum
// around closed and open meshes, near their surfaces and away from them,
// for about 1.5 times the work. A scale of 3 brings it below 1e-3.
//
// The structure keeps its own copy of the triangles' corners and reads
// nothing of V and F after init. Once built, queries only read it: any
// number of threads may query one structure at once.
#pragma once

#include <Eigen/Core>

#include <cstdint>
#include <optional>
#include <span>

#include "kernels/FloatLanes.h"
#include "kernels/MeshMatrices.h"
#include "parallel/ScratchArray.h"

namespace volcore::kernels {

// Exact solid angle (steradians, in [-2 pi, 2 pi]) of triangle (a, b, c) seen
// from q: positive when q is on the side its normal (b - a) x (c - a) points
// away from. 0 for a degenerate triangle seen from off its line, and 0 seen
// from a point in its plane (on the triangle or one of its edges too, where
// the solid angle jumps: a point on a closed mesh gets the mean of the two
// sides' winding numbers, not a face counted twice). Points on the
// triangle or its edges within single-precision rounding, where it cannot
// tell the side, are answered in double precision.
float triangle_solid_angle(const Eigen::RowVector3f& a, const Eigen::RowVector3f& b, const Eigen::RowVector3f& c,
                           const Eigen::RowVector3f& q);

class FastWindingNumber {
 public:
  static constexpr float kAccuracyScale = 2.0f;
  // A node seen from less than this times the accuracy scale times its
  // radius is opened (see above).
  static constexpr float kThresholdOpening = 1.25f;

  // The empty structure: every solid angle is 0.
  FastWindingNumber() = default;

  // Builds over the faces F of the vertices V, replacing what was built.
  // Large meshes are built on the parallel helpers' threads. Throws
  // std::out_of_range (leaving the empty structure) when a vertex number of
  // F is not a row of V.
  void init(const VerticesRef& V, const FacesRef& F);
  // Back to the empty structure.
  void deinit();
  bool empty() const { return nodeCount_ == 0; }

  // The solid angle of all the triangles seen from q, in steradians.
  float solid_angle(const Eigen::RowVector3f& q, float accuracyScale = kAccuracyScale) const;
  // solid_angle / (4 pi).
  float winding_number(const Eigen::RowVector3f& q, float accuracyScale = kAccuracyScale) const;
  // The solid angles seen from the rows of Q into out (out.size() ==
  // Q.rows()), each the very value solid_angle gives: groups of points walk
  // the tree together, each point making its own choices, and a node's
  // expansion is evaluated for all the points of a group that take it at
  // once. Much cheaper per point than separate calls for points close
  // together, such as a block of grid samples.
  void solid_angles(const VerticesRef& Q, std::span<float> out, float accuracyScale = kAccuracyScale) const;

  // Memory held by the structure, in bytes.
  size_t memory_bytes() const;

 private:
  // One node of the tree, stored depth first: a left child right after its
  // parent. A walk reads these at every node it visits, two to a cache line.
  struct alignas(32) Node {
    float centre[3];
    float radiusSquared;
    int32_t right;  // right child; -1 in a leaf
    int32_t begin;  // first triangle (in corners_) below the node
    int32_t end;    // one past the last one
  };
  // The expansion of the node of the same index, read only where it answers
  // for its triangles: the coefficients of the polynomials the query
  // evaluates (see the .cpp).
  struct Expansion {
    float order0[3];      // sum of area vectors
    float order1Trace;    // trace of the first moment
    float order1[6];      // symmetric part of the first moment, scaled for the quadratic form
    float order2Grad[3];  // contraction of the second moment, scaled
    float order2[10];     // symmetric second moment, scaled for the cubic form
  };
  struct Builder;

  struct Chunk;

  // The expansion seen from (x, y, z) = centre - query point at
  // r2 = |(x, y, z)|^2, in every lane.
  static lanes::Floats expansion(const Expansion& e, const lanes::Floats& x, const lanes::Floats& y,
                                 const lanes::Floats& z, const lanes::Floats& r2);
  // Adds to the sums of the chunk's points the exact solid angles of the
  // triangles of a leaf.
  void addLeafSolidAngles(const Node& node, uint64_t points, Chunk& chunk) const;
  // Adds to the sums of the chunk's points the solid angle of all the triangles.
  void walk(Chunk& chunk, float accuracyScale) const;

  int32_t nodeCount_ = 0;
  std::optional<ScratchArray<Node>> nodes_;
  std::optional<ScratchArray<Expansion>> expansions_;
  // Corners of the triangles in tree order: 9 floats per triangle.
  std::optional<ScratchArray<float>> corners_;
};

}  // namespace volcore::kernels
