// Sixteen floats of a 4x4 matrix in column-major order: element (row r,
// column c) at index 4c + r, translation at 12, 13, 14.
#pragma once

#include <cmath>

namespace volcore {

struct MOrthoMat4f;

struct MMat4fBase {
  float m[16] = {};

  // The 4x4 identity (defined with MOrthoMat4f).
  static const MOrthoMat4f s_identity;

  float& operator[](int i) { return m[i]; }
  const float& operator[](int i) const { return m[i]; }

  // Whether every element is a finite number.
  bool AllFinite() const {
    for (const float value : m)
      if (!std::isfinite(value)) return false;
    return true;
  }
};

}  // namespace volcore
