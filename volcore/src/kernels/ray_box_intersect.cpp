#include "kernels/ray_box_intersect.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace volcore::kernels {

namespace {

// Relative slack of the range comparisons: the slab parameters (a product
// with the rounded inverse) and the ray-triangle test round in double, and
// this is still about 1e-5 of one float step.
constexpr double kRaySlack = 0x1p-40;

bool rayRangeBelow(double low, double high) {
  return low <= high || low - high <= kRaySlack * std::max(std::fabs(low), std::fabs(high));
}

}  // namespace

RayForBoxes::RayForBoxes(const Eigen::RowVector3f& origin, const Eigen::RowVector3f& dir) {
  for (int axis = 0; axis < 3; ++axis) {
    this->origin[axis] = origin(axis);
    parallel[axis] = dir(axis) == 0;
    inverse[axis] = 1.0 / static_cast<double>(dir(axis));
  }
}

bool ray_box_intersect(const RayForBoxes& ray, const Eigen::AlignedBox3f& box, float t0, float t1, float& tmin,
                       float& tmax) {
  double enter = -std::numeric_limits<double>::infinity();
  double leave = std::numeric_limits<double>::infinity();
  for (int axis = 0; axis < 3; ++axis) {
    const double o = ray.origin[axis];
    const double low = box.min()(axis), high = box.max()(axis);
    if (ray.parallel[axis]) {
      // (bound - o) / 0 would be 0 times infinity on the slab's planes.
      // False for an empty slab and a NaN origin too.
      if (!(o >= low && o <= high)) return false;
      continue;
    }
    double near = (low - o) * ray.inverse[axis], far = (high - o) * ray.inverse[axis];
    if (ray.inverse[axis] < 0) std::swap(near, far);
    // False for an empty slab and for NaN.
    if (!(near <= far)) return false;
    enter = std::max(enter, near);
    leave = std::min(leave, far);
  }
  if (!rayRangeBelow(enter, leave) || !rayRangeBelow(enter, t1) || !rayRangeBelow(t0, leave)) return false;
  tmin = static_cast<float>(enter);
  tmax = static_cast<float>(leave);
  return true;
}

bool ray_box_intersect(const Eigen::RowVector3f& origin, const Eigen::RowVector3f& dir, const Eigen::AlignedBox3f& box,
                       float t0, float t1, float& tmin, float& tmax) {
  return ray_box_intersect(RayForBoxes(origin, dir), box, t0, t1, tmin, tmax);
}

}  // namespace volcore::kernels
