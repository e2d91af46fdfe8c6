#include "planarcut/Transform.h"

#include <cstring>

#include "T3D/MMat4f.h"

namespace volcore {

void Transform::Clear() {
  matrix = MMat4fBase::s_identity;
  inverse = MMat4fBase::s_identity;
}

void Transform::Initialize(const MOrthoMat4f& m) {
  matrix = m;
  // The computed inverse of the identity would hold −0 translations: keep
  // the identity exact, so that later identity tests still skip it. Axes
  // that are not orthogonal are inverted in general.
  inverse = IsIdentity(m) ? MMat4fBase::s_identity : m.PlacementInverse();
}

bool IsIdentity(const MOrthoMat4f& m) { return std::memcmp(m.m, MMat4fBase::s_identity.m, sizeof m.m) == 0; }

MOrthoMat4f Compose(const MOrthoMat4f& a, const MOrthoMat4f& b) {
  if (IsIdentity(a)) return b;
  if (IsIdentity(b)) return a;
  MMat4f general;
  std::memcpy(general.m, a.m, sizeof a.m);
  const MMat4f product = general * b;
  MOrthoMat4f result;
  std::memcpy(result.m, product.m, sizeof result.m);
  return result;
}

}  // namespace volcore
