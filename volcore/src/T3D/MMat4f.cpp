/*
 * Computes the 4x4 product with a triple loop: entry (row, column) sums m(row, k) times other(k,
 * column).
 */
#include "T3D/MMat4f.h"

namespace volcore {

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
