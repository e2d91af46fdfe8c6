#include "T3D/MTriangle3f.h"

namespace volcore {

namespace {

// One line test. `height` is the axis that splits the corners (z for the X
// line, x for the Z line) and `along` the axis of the line; y is shared.
template <float MVec3f::*height, float MVec3f::*along>
int testProjection(const MTriangle3f& triangle, const MVec3f& p, float& meeting) {
  bool upper[3];
  int upperCount = 0;
  for (int k = 0; k < 3; ++k) {
    upper[k] = !(p.*height > triangle.Corner(k).*height);
    upperCount += upper[k] ? 1 : 0;
  }
  if (upperCount == 0 || upperCount == 3) return 0;

  // A is the corner alone on its side of the plane.
  const bool loneIsUpper = upperCount == 1;
  int a = 0;
  while (upper[a] != loneIsUpper) ++a;
  const MVec3f& A = triangle.Corner(a);
  const MVec3f& B = triangle.Corner((a + 1) % 3);
  const MVec3f& C = triangle.Corner((a + 2) % 3);

  const float t = p.*height - A.*height;
  const float yAB = A.y + (B.y - A.y) * t / (B.*height - A.*height);
  const float alongAB = A.*along + (B.*along - A.*along) * t / (B.*height - A.*height);
  const float yAC = A.y + (C.y - A.y) * t / (C.*height - A.*height);
  const float alongAC = A.*along + (C.*along - A.*along) * t / (C.*height - A.*height);

  if ((p.y <= yAB) == (p.y <= yAC)) return 0;
  meeting = alongAB + (alongAC - alongAB) * (p.y - yAB) / (yAC - yAB);
  return meeting > p.*along ? 1 : 2;
}

}  // namespace

int MTriangle3f::TestXProjection(const MVec3f& p, float& meetingX) const {
  return testProjection<&MVec3f::z, &MVec3f::x>(*this, p, meetingX);
}

int MTriangle3f::TestXProjection(const MVec3f& p) const {
  float meetingX = 0;
  return TestXProjection(p, meetingX);
}

int MTriangle3f::TestZProjection(const MVec3f& p) const {
  float meetingZ = 0;
  return testProjection<&MVec3f::x, &MVec3f::z>(*this, p, meetingZ);
}

}  // namespace volcore
