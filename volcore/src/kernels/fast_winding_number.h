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
// solid angles of its triangles. The default accuracy scale is 2: the
// winding number is then within about 5e-3 of the exact sum (6e-4 on
// average) around closed and open meshes; a scale of 3 brings that below
// 1e-3 for about three times the work.
//
// The structure keeps its own copy of the triangles' corners and reads
// nothing of V and F after init. Once built, queries only read it: any
// number of threads may query one structure at once.
#pragma once

#include <Eigen/Core>

#include <cstdint>
#include <optional>
#include <span>

#include "kernels/MeshMatrices.h"
#include "parallel/ScratchArray.h"

namespace volcore::kernels {

// Exact solid angle (steradians, in [-2 pi, 2 pi]) of triangle (a, b, c) seen
// from q: positive when q is on the side its normal (b - a) x (c - a) points
// away from. 0 for a degenerate triangle seen from off its line.
float triangle_solid_angle(const Eigen::RowVector3f& a, const Eigen::RowVector3f& b, const Eigen::RowVector3f& c,
                           const Eigen::RowVector3f& q);

class FastWindingNumber {
 public:
  static constexpr float kAccuracyScale = 2.0f;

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
  // The winding numbers of the rows of Q into out (out.size() == Q.rows()),
  // each at least as accurate as winding_number's: one walk of the tree for
  // all of them, a node answering with its expansion for all the points at
  // once when it is far enough from every one of them. Much cheaper per
  // point than separate calls for points close together, such as a block of
  // grid samples; a block spread over the whole mesh gains nothing.
  void winding_numbers(const VerticesRef& Q, std::span<float> out, float accuracyScale = kAccuracyScale) const;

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

  // The expansion of node seen from (x, y, z) = centre - query point at
  // r2 = |(x, y, z)|^2: for one point (float) or a chunk of points at once
  // (an Eigen array).
  template <class T>
  static T expansion(const Expansion& e, const T& x, const T& y, const T& z, const T& r2);
  // The exact solid angle of the triangles of a leaf.
  float leafSolidAngle(const Node& node, float qx, float qy, float qz) const;

  int32_t nodeCount_ = 0;
  std::optional<ScratchArray<Node>> nodes_;
  std::optional<ScratchArray<Expansion>> expansions_;
  // Corners of the triangles in tree order: 9 floats per triangle.
  std::optional<ScratchArray<float>> corners_;
};

}  // namespace volcore::kernels
