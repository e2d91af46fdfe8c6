// A model matrix together with its inverse.
#pragma once

#include "T3D/MOrthoMat4f.h"

namespace volcore {

struct Transform {
  MOrthoMat4f matrix = MMat4fBase::s_identity;
  // The inverse of `matrix` as an affine map (its bottom row is not read):
  // exact to float rounding when its axes are orthogonal, else computed in
  // double precision.
  MOrthoMat4f inverse = MMat4fBase::s_identity;

  // Both matrices become the identity.
  void Clear();
  // `matrix` = m; for orthogonal axes the inverse's rows are the axes
  // divided by their squared lengths (a zero axis gives a non-finite row),
  // else the general inverse (MOrthoMat4f::PlacementInverse).
  void Initialize(const MOrthoMat4f& m);
};

// Whether all sixteen values of m are those of the identity, bit for bit.
bool IsIdentity(const MOrthoMat4f& m);

// The product a * b (applying it applies b first). When either operand is
// the identity bit for bit the other is returned unchanged, so that an
// identity model matrix leaves a frame exact.
MOrthoMat4f Compose(const MOrthoMat4f& a, const MOrthoMat4f& b);

}  // namespace volcore
