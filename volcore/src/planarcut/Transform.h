// A model matrix whose three axis columns are mutually orthogonal (of any
// lengths) together with its inverse.
#pragma once

#include "T3D/MOrthoMat4f.h"

namespace volcore {

struct Transform {
  MOrthoMat4f matrix = MMat4fBase::s_identity;
  // The exact inverse of `matrix` when its axes are orthogonal and its bottom
  // row is (0, 0, 0, 1); no check is made.
  MOrthoMat4f inverse = MMat4fBase::s_identity;

  // Both matrices become the identity.
  void Clear();
  // `matrix` = m; the inverse's rows are the axes divided by their squared
  // lengths. A zero axis gives a non-finite row.
  void Initialize(const MOrthoMat4f& m);
};

// Whether all sixteen values of m are those of the identity, bit for bit.
bool IsIdentity(const MOrthoMat4f& m);

// The product a * b (applying it applies b first). When either operand is
// the identity bit for bit the other is returned unchanged, so that an
// identity model matrix leaves a frame exact.
MOrthoMat4f Compose(const MOrthoMat4f& a, const MOrthoMat4f& b);

}  // namespace volcore
