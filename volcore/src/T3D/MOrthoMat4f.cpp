#include "T3D/MOrthoMat4f.h"

namespace volcore {

MVec3f MOrthoMat4f::Apply(const MVec3f& p) const {
  return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
          m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
}

MOrthoMat4f MOrthoMat4f::Inverse() const {
  MOrthoMat4f inverse = s_identity;
  const MVec3f translation{m[12], m[13], m[14]};
  for (int axis = 0; axis < 3; ++axis) {
    const MVec3f column{m[4 * axis], m[4 * axis + 1], m[4 * axis + 2]};
    const float squaredLength = column.SquaredLength();
    // Row `axis` of the inverse holds this column scaled by 1/|column|^2.
    inverse[axis] = column.x / squaredLength;
    inverse[4 + axis] = column.y / squaredLength;
    inverse[8 + axis] = column.z / squaredLength;
    inverse[12 + axis] = -column.Dot(translation) / squaredLength;
  }
  return inverse;
}

}  // namespace volcore
