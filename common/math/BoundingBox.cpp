/*
 * Grows the box one point or one other box at a time, axis by axis.
 */
#include "math/BoundingBox.h"

namespace Tarvo3D::Libraries::Math {

void BoundingBox::AddPoint(float x, float y, float z) {
  const float point[3] = {x, y, z};
  for (int axis = 0; axis < 3; ++axis) {
    // While empty, each axis copies the point, so stale corners left by Reset are overwritten;
    // empty_ clears only after all three axes are done.
    if (empty_) {
      min_[axis] = max_[axis] = point[axis];
      continue;
    }
    if (point[axis] < min_[axis]) min_[axis] = point[axis];
    if (point[axis] > max_[axis]) max_[axis] = point[axis];
  }
  empty_ = false;
}

void BoundingBox::GetMinMax(float min[3], float max[3]) const {
  for (int axis = 0; axis < 3; ++axis) {
    min[axis] = min_[axis];
    max[axis] = max_[axis];
  }
}

void BoundingBox::AddBoundingBox(const BoundingBox& other) {
  // Returning early leaves this box and its empty flag untouched.
  if (other.empty_) return;
  for (int axis = 0; axis < 3; ++axis) {
    if (empty_) {
      min_[axis] = other.min_[axis];
      max_[axis] = other.max_[axis];
      continue;
    }
    if (other.min_[axis] < min_[axis]) min_[axis] = other.min_[axis];
    if (other.max_[axis] > max_[axis]) max_[axis] = other.max_[axis];
  }
  empty_ = false;
}

}  // namespace Tarvo3D::Libraries::Math
