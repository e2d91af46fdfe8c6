#include "T3D/MMat4f.h"

namespace volcore {

MVec3f MMat4f::Apply(const MVec3f& p) const {
  const float w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
  return {(m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12]) / w, (m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13]) / w,
          (m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]) / w};
}

MMat4f MMat4f::operator*(const MMat4fBase& other) const {
  MMat4f product;
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += m[4 * k + row] * other[4 * column + k];
      product[4 * column + row] = sum;
    }
  }
  return product;
}

}  // namespace volcore
