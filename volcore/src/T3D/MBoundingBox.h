// Axis-aligned boxes in 2D (MBoundingBox2f) and 3D (MBoundingBox3f).
// The invalid (empty) box has min 1 and max 0 on every axis; validity is read
// from the x axis alone.
#pragma once

#include "T3D/MVec2f.h"
#include "T3D/TVec3.h"

namespace volcore {

template <class Vec, int Dimensions>
struct TBoundingBox {
  Vec min;
  Vec max;

  static const TBoundingBox s_invalidBoundingBox;

  bool IsValid() const { return max.x >= min.x; }

  // Grows the box to hold p; an invalid box becomes the box of p alone.
  void Add(const Vec& p) {
    if (!IsValid()) {
      min = p;
      max = p;
      return;
    }
    for (int axis = 0; axis < Dimensions; ++axis) {
      if (min[axis] > p[axis]) {
        min[axis] = p[axis];
      } else if (p[axis] > max[axis]) {
        max[axis] = p[axis];
      }
    }
  }

  // Grows the box to hold another box; an invalid operand changes nothing.
  void Add(const TBoundingBox& other) {
    if (!other.IsValid()) return;
    if (!IsValid()) {
      *this = other;
      return;
    }
    for (int axis = 0; axis < Dimensions; ++axis) {
      if (other.min[axis] < min[axis]) min[axis] = other.min[axis];
      if (other.max[axis] > max[axis]) max[axis] = other.max[axis];
    }
  }
};

template <class Vec, int Dimensions>
constinit const TBoundingBox<Vec, Dimensions> TBoundingBox<Vec, Dimensions>::s_invalidBoundingBox = []() constexpr {
  TBoundingBox box;
  for (int axis = 0; axis < Dimensions; ++axis) {
    box.min[axis] = 1;
    box.max[axis] = 0;
  }
  return box;
}
();

using MBoundingBox2f = TBoundingBox<MVec2f, 2>;
using MBoundingBox3f = TBoundingBox<MVec3f, 3>;

}  // namespace volcore
