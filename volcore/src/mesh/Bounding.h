// Axis-aligned bounding boxes of vertex rows.
#pragma once

#include <limits>

#include "mesh/SharedJSMesh.h"

namespace volcore {

// A box grown point by point: a coordinate replaces a bound only when it is
// strictly beyond it, so a NaN never enters. Starts empty: min +infinity and
// max -infinity on every axis.
struct GrowingBox {
  float min[3] = {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                  std::numeric_limits<float>::infinity()};
  float max[3] = {-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                  -std::numeric_limits<float>::infinity()};

  // The box of one point.
  static GrowingBox Of(const float point[3]) {
    GrowingBox box;
    for (int axis = 0; axis < 3; ++axis) box.min[axis] = box.max[axis] = point[axis];
    return box;
  }

  void Add(const float point[3]) { Add(point, point); }
  void Add(const GrowingBox& other) { Add(other.min, other.max); }

 private:
  void Add(const float low[3], const float high[3]) {
    // Selections rather than branches, unrolled, so that a box grown in a
    // loop stays in registers as min and max instructions (which answer a
    // NaN operand the same way).
#pragma GCC unroll 3
    for (int axis = 0; axis < 3; ++axis) {
      min[axis] = low[axis] < min[axis] ? low[axis] : min[axis];
      max[axis] = high[axis] > max[axis] ? high[axis] : max[axis];
    }
  }
};

// The box of a mesh's vertex rows, stored in its min and max: it starts from
// the first row and grows as above. Every row counts, used by a triangle or
// not; a mesh without vertices keeps its box.
void Bounding(SharedJSMesh* mesh);

}  // namespace volcore
