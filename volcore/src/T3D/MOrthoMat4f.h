// A 4x4 transform whose three axis columns are mutually orthogonal, of any
// length (a scaled frame). Applied as an affine map: the projective row
// (elements 3, 7, 11, 15) is never read.
#pragma once

#include "T3D/MMat4fBase.h"
#include "T3D/TVec3.h"

namespace volcore {

struct MOrthoMat4f : MMat4fBase {
  // m * (p, 1) without a division by w.
  MVec3f Apply(const MVec3f& p) const;
  // The inverse of a frame with orthogonal axes: row r of the 3x3 part is
  // axis r divided by its squared length. Axes are not checked.
  MOrthoMat4f Inverse() const;
};

inline constinit const MOrthoMat4f MMat4fBase::s_identity{{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};

}  // namespace volcore
