// Whether a ray meets an axis-aligned box, closed, within the parameter range
// [t0, t1] (slab test, in double on the float input): on true, tmin and tmax
// hold the parameters where the ray enters and leaves the box. A zero
// direction component (+0 or -0) leaves its slab unbounded when the origin
// lies within the slab, bounds included, and misses the box otherwise. A ray
// that meets the box only on its boundary (along a face, an edge or through a
// corner) meets it; the tests allow a slack of a few rounding errors of
// double, far below one float step, so that no face the ray-triangle test
// hits is ever left in a box this test rejected. An empty box, and a NaN
// ray, are never met.
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

namespace volcore::kernels {

// A ray made ready for many box tests: its origin and inverted direction in
// double, and which direction components are zero.
struct RayForBoxes {
  RayForBoxes(const Eigen::RowVector3f& origin, const Eigen::RowVector3f& dir);

  double origin[3];
  double inverse[3];
  bool parallel[3];
};

bool ray_box_intersect(const RayForBoxes& ray, const Eigen::AlignedBox3f& box, float t0, float t1, float& tmin,
                       float& tmax);

bool ray_box_intersect(const Eigen::RowVector3f& origin, const Eigen::RowVector3f& dir, const Eigen::AlignedBox3f& box,
                       float t0, float t1, float& tmin, float& tmax);

}  // namespace volcore::kernels
