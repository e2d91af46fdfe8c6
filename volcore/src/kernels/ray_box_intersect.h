// Whether a ray meets an axis-aligned box within the parameter range (t0, t1)
// (slab test with the inverted direction, in float): on true, tmin and tmax
// hold the parameters where the ray enters and leaves the box. A zero
// direction component makes its slab infinite; a slab it cannot decide
// (0 times infinity) does not reject the box. An empty box is never met.
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

namespace volcore::kernels {

bool ray_box_intersect(const Eigen::RowVector3f& origin, const Eigen::RowVector3f& dir, const Eigen::AlignedBox3f& box,
                       float t0, float t1, float& tmin, float& tmax);

}  // namespace volcore::kernels
