// A general projective 4x4 transform, column-major; points are divided by w.
#pragma once

#include "T3D/MMat4fBase.h"
#include "T3D/TVec3.h"

namespace volcore {

struct MMat4f : MMat4fBase {
  // (m * (p, 1)).xyz divided by w = m3 x + m7 y + m11 z + m15.
  MVec3f Apply(const MVec3f& p) const;
  // The product this * other: applying it applies `other` first.
  MMat4f operator*(const MMat4fBase& other) const;
};

}  // namespace volcore
