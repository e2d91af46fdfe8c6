#include "T3D/MOrthoMat4f.h"

#include <cmath>

#include "frame/except.h"

namespace volcore {

namespace {

// Below this ratio of |det| to the product of the axis lengths, the three
// axes of a placement are taken as lying in one plane: the model would be
// flattened, and float rounding leaves its inverse meaningless.
constexpr double kSingularAxesRatio = 1e-6;

// Above this cosine between two axes they are not orthogonal: the inverse
// of an orthogonal frame would be off by about as much, relatively. Float
// rotations stay a few rounding steps (1e-7) below it.
constexpr double kOrthogonalAxesCosine = 1e-6;

MVec3d axisOf(const MOrthoMat4f& m, int axis) { return {m[4 * axis], m[4 * axis + 1], m[4 * axis + 2]}; }

}  // namespace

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

double MOrthoMat4f::AxesDeterminant() const { return axisOf(*this, 0).Dot(axisOf(*this, 1).Cross(axisOf(*this, 2))); }

bool MOrthoMat4f::HasOrthogonalAxes() const {
  for (int a = 0; a < 3; ++a) {
    const MVec3d first = axisOf(*this, a), second = axisOf(*this, (a + 1) % 3);
    if (!(std::abs(first.Dot(second)) <= kOrthogonalAxesCosine * first.Length() * second.Length())) return false;
  }
  return true;
}

bool MOrthoMat4f::GeneralInverse(MOrthoMat4f& inverse) const {
  const MVec3d axes[3] = {axisOf(*this, 0), axisOf(*this, 1), axisOf(*this, 2)};
  const MVec3d translation{m[12], m[13], m[14]};
  const double det = AxesDeterminant();
  const double lengths = axes[0].Length() * axes[1].Length() * axes[2].Length();
  inverse = s_identity;
  if (!std::isfinite(det) || !std::isfinite(translation.Dot(translation)) ||
      !(std::abs(det) > kSingularAxesRatio * lengths))
    return false;
  // Row r of the inverse's 3 x 3 part is the cross product of the other two
  // axes over det.
  for (int r = 0; r < 3; ++r) {
    const MVec3d row = axes[(r + 1) % 3].Cross(axes[(r + 2) % 3]) * (1.0 / det);
    inverse[r] = static_cast<float>(row.x);
    inverse[4 + r] = static_cast<float>(row.y);
    inverse[8 + r] = static_cast<float>(row.z);
    inverse[12 + r] = static_cast<float>(-row.Dot(translation));
  }
  return true;
}

MOrthoMat4f MOrthoMat4f::PlacementInverse() const {
  MOrthoMat4f inverse;
  if (HasOrthogonalAxes() || !GeneralInverse(inverse)) return Inverse();
  return inverse;
}

const char* PlacementFault(const MOrthoMat4f& m) {
  if (!m.AllFinite()) return "the placement matrix holds a value that is not a finite number";
  MOrthoMat4f inverse;
  if (!m.GeneralInverse(inverse))
    return "the placement matrix has no inverse: an axis of zero length, or three axes in one plane";
  if (!inverse.AllFinite() || !m.PlacementInverse().AllFinite())
    return "the placement matrix has no inverse in float range";
  return nullptr;
}

void RequirePlacement(const MOrthoMat4f& m) {
  if (const char* fault = PlacementFault(m)) throw OperationError(fault);
}

}  // namespace volcore
