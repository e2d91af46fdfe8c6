// A 4x4 transform whose three axis columns are mutually orthogonal, of any
// length (a scaled frame). Applied as an affine map: the projective row
// (elements 3, 7, 11, 15) is never read.
//
// A placement (the matrix that puts a model where it is printed) arrives as
// one of these but may be any affine map: mirrored, sheared or scaled along
// rotated axes. The placement helpers below tell such a matrix apart and
// invert it whatever the angles between its axes.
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

  // The determinant of the 3x3 part, in double precision.
  double AxesDeterminant() const;
  // Whether the map turns space inside out (a negative determinant): faces
  // keep their winding but now face into the solid.
  bool Mirrors() const { return AxesDeterminant() < 0; }
  // Whether every two axes are orthogonal up to float rounding, so that
  // Inverse() is exact to it.
  bool HasOrthogonalAxes() const;
  // The inverse of the affine map whatever the angles between its axes,
  // computed in double precision; false (inverse the identity) when the map
  // flattens space or holds a value that is not a finite number.
  bool GeneralInverse(MOrthoMat4f& inverse) const;
  // Inverse() when the axes are orthogonal (exactly as before for rotations
  // and scales) or the map has no general inverse (non-finite rows, as
  // before), else the general inverse.
  MOrthoMat4f PlacementInverse() const;
};

// Why m cannot place a model, as a message: a value that is not a finite
// number, axes that flatten space (|det| below a millionth of the product of
// the axis lengths), or an inverse beyond the float range; null when it can.
const char* PlacementFault(const MOrthoMat4f& m);
// Throws OperationError with PlacementFault's message unless m can place a model.
void RequirePlacement(const MOrthoMat4f& m);

inline constinit const MOrthoMat4f MMat4fBase::s_identity{{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};

}  // namespace volcore
