#include "kernels/ray_box_intersect.h"

namespace volcore::kernels {

namespace {

// Parameters where the ray crosses the near and the far plane of one slab.
void slab(const Eigen::AlignedBox3f& box, float origin, float invDir, int axis, float& near, float& far) {
  const bool negative = invDir < 0;
  near = ((negative ? box.max() : box.min())(axis)-origin) * invDir;
  far = ((negative ? box.min() : box.max())(axis)-origin) * invDir;
}

}  // namespace

bool ray_box_intersect(const Eigen::RowVector3f& origin, const Eigen::RowVector3f& dir, const Eigen::AlignedBox3f& box,
                       float t0, float t1, float& tmin, float& tmax) {
  float invDir[3];
  for (int axis = 0; axis < 3; ++axis) invDir[axis] = static_cast<float>(1.0 / static_cast<double>(dir(axis)));
  slab(box, origin(0), invDir[0], 0, tmin, tmax);
  for (int axis = 1; axis < 3; ++axis) {
    float near = 0, far = 0;
    slab(box, origin(axis), invDir[axis], axis, near, far);
    if (tmin > far || near > tmax) return false;
    if (near > tmin) tmin = near;
    if (far < tmax) tmax = far;
  }
  return tmin < t1 && tmax > t0;
}

}  // namespace volcore::kernels
