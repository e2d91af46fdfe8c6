// A triangle given by its three corners, with the axis-parallel line tests
// used for inside/outside counting.
#pragma once

#include "T3D/TVec3.h"

namespace volcore {

struct MTriangle3f {
  MVec3f first;
  MVec3f second;
  MVec3f third;

  const MVec3f& Corner(int k) const { return k == 0 ? first : k == 1 ? second : third; }

  // Tests the line through p parallel to the X axis: 0 when it misses the
  // triangle, 1 when it meets it at an x greater than p.x, 2 when at an x
  // less than or equal to p.x. A corner exactly at p's height counts as
  // above; the crossing segment at p's height is open at its lower y and
  // closed at its upper y, so a line through the shared end of two
  // neighbouring crossings counts once.
  int TestXProjection(const MVec3f& p) const;
  // The same, also giving the x of the meeting point when the result is not 0.
  int TestXProjection(const MVec3f& p, float& meetingX) const;
  // The same test for the line parallel to the Z axis (axes x and z swapped).
  int TestZProjection(const MVec3f& p) const;
};

}  // namespace volcore
