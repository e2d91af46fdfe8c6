// One crossing of a cutting plane with one face of a mesh: the two points
// where the plane meets the face's outline, each with the mesh edge it lies
// on (or the mesh vertex it is, as the pair (v, v)), the face's unit normal,
// and the links to the crossings of the neighbouring faces that share each
// of the two points. The links point into the array that holds the records.
#pragma once

#include "T3D/MVec2i.h"
#include "T3D/TVec3.h"

namespace volcore::Tarvo3D::LibrariesLEGACY::Math {

struct IntersectionOnFace {
  MVec2i firstEnd{-1, -1};
  MVec2i secondEnd{-1, -1};
  MVec3f firstPoint;
  MVec3f secondPoint;
  MVec3f faceNormal;
  IntersectionOnFace* firstLink = nullptr;
  IntersectionOnFace* secondLink = nullptr;
  bool visited = false;

  bool HasBothLinks() const { return firstLink != nullptr && secondLink != nullptr; }
  // Both points are mesh vertices lying on the plane.
  bool JoinsVerticesOnly() const { return firstEnd.x == firstEnd.y && secondEnd.x == secondEnd.y; }
};

// Two ends are the same end when they name the same unordered pair of vertex
// rows; a vertex end (v, v) equals only (v, v).
inline bool SameEnd(const MVec2i& a, const MVec2i& b) {
  return (a.x == b.x && a.y == b.y) || (a.x == b.y && a.y == b.x);
}

}  // namespace volcore::Tarvo3D::LibrariesLEGACY::Math
