#include "kernels/ray_box_intersect.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace volcore::kernels {

namespace {

// Relative slack of the range comparisons: some rounding errors of double
// (the slab parameters and the ray-triangle test both round), and still
// about 1e-5 of one float step.
constexpr double kRaySlack = 0x1p-40;

bool rayRangeBelow(double low, double high) {
  return low <= high || low - high <= kRaySlack * std::max(std::fabs(low), std::fabs(high));
}

}  // namespace

bool ray_box_intersect(const Eigen::RowVector3f& origin, const Eigen::RowVector3f& dir, const Eigen::AlignedBox3f& box,
                       float t0, float t1, float& tmin, float& tmax) {
  double enter = -std::numeric_limits<double>::infinity();
  double leave = std::numeric_limits<double>::infinity();
  for (int axis = 0; axis < 3; ++axis) {
    const double o = origin(axis), d = dir(axis);
    const double low = box.min()(axis), high = box.max()(axis);
    if (d == 0) {
      // Parallel to the slab: (bound - o) / d would be 0 times infinity on
      // the slab's planes. False for an empty slab and a NaN origin too.
      if (!(o >= low && o <= high)) return false;
      continue;
    }
    // A quotient, not a product with 1/d: equal true parameters on two axes
    // (a ray through an edge of the box) round to equal doubles.
    double near = (low - o) / d, far = (high - o) / d;
    if (d < 0) std::swap(near, far);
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

}  // namespace volcore::kernels
