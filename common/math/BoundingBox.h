// An axis-aligned box of float corners with an empty flag: the frame of the
// polygons a layer drawing scales into view. A box starts empty; while it is
// empty its corners mean nothing.
#pragma once

namespace Tarvo3D::Libraries::Math {

class BoundingBox {
 public:
  // Makes the box empty; the corners are left as they are.
  void Reset() { empty_ = true; }

  // The first point after Reset sets both corners; later points widen each
  // bound on its own (a coordinate that is not a number widens nothing).
  void AddPoint(float x, float y, float z);

  bool IsEmpty() const { return empty_; }

  // Copies the corners into min and max (x, y, z).
  void GetMinMax(float min[3], float max[3]) const;

  // The union of both boxes. An empty other box adds nothing.
  void AddBoundingBox(const BoundingBox& other);

 private:
  float min_[3] = {0, 0, 0};
  float max_[3] = {0, 0, 0};
  bool empty_ = true;
};

}  // namespace Tarvo3D::Libraries::Math
