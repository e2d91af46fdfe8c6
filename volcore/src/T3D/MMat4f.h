// A general projective 4x4 transform, column-major; points are scaled by 1/w.
#pragma once

#include "T3D/MMat4fBase.h"
#include "T3D/TVec3.h"

namespace volcore {

struct MMat4f : MMat4fBase {
  // (m * (p, 1)).xyz times 1/w, w = m3 x + m7 y + m11 z + m15, all in single
  // precision: w = 0 gives infinities or NaN. Inline: mesh loops call it once
  // per vertex.
  MVec3f Apply(const MVec3f& p) const {
    const float inverseW = 1.0f / (m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15]);
    return {(m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12]) * inverseW,
            (m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13]) * inverseW,
            (m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]) * inverseW};
  }
  // The product this * other: applying it applies `other` first.
  MMat4f operator*(const MMat4fBase& other) const;
};

}  // namespace volcore
