// Nine floats of a 3x3 matrix, column-major.
#pragma once

namespace volcore {

struct MMat3fBase {
  float m[9] = {};

  static const MMat3fBase s_identity;

  float& operator[](int i) { return m[i]; }
  const float& operator[](int i) const { return m[i]; }
};

inline constinit const MMat3fBase MMat3fBase::s_identity{{1, 0, 0, 0, 1, 0, 0, 0, 1}};

}  // namespace volcore
