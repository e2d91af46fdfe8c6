// Where a hole's axis meets the working mesh: carrying a hit on a triangle as
// loaded over to the current piece the axis crosses, and resolving a hit
// given by barycentric weights to a vertex, an edge or a triangle's inside.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "hollowing/HolesAlgo.h"

namespace volcore {

bool LineCrossesTriangle(const MVec3d& P, const MVec3d& A, const MVec3d& V0, const MVec3d& V1, const MVec3d& V2,
                         double slack, LineCrossing& crossing) {
  const MVec3d E1 = V1 - V0, E2 = V2 - V0;
  const MVec3d p = A.Cross(E2);
  const double det = E1.Dot(p);
  const MVec3d w = P - V0;
  const double u = w.Dot(p);
  const MVec3d q = w.Cross(E1);
  const double v = A.Dot(q);
  // In units of det: the weights u / det, v / det and 1 - (u + v) / det
  // must each be at least -slack.
  const double margin = slack * std::fabs(det);
  bool crosses = false;
  if (det > 1e-6) {
    crosses = u >= -margin && u <= det + margin && v >= -margin && u + v <= det + margin;
  } else if (det < -1e-6) {
    crosses = u >= det - margin && u <= margin && v <= margin && u + v >= det - margin;
  }
  if (crosses) crossing = {u, v, det, E2.Dot(q)};
  return crosses;
}

namespace {

// A vertex of a triangle that may be deleted (its indices complemented).
int32_t hitLiveIndex(int32_t index) { return index ^ (index >> 31); }

// How far outside a piece of a split face a line may pass and still be taken
// as crossing it, in barycentric weight: the pieces tile the kept part of
// the face with corners rounded to float.
constexpr double kPieceSlack = 1e-6;

}  // namespace

int32_t HolesAlgo::PieceCrossedBy(int32_t start, const MVec3d& P, const MVec3d& A, double slack,
                                  LineCrossing& crossing) const {
  int32_t piece = start;
  for (int32_t step = 0; step < options.maxDispatchSteps; ++step) {
    const int32_t* corners = &triangles[3 * static_cast<size_t>(piece)];
    if (LineCrossesTriangle(P, A, ToDouble(vertices[hitLiveIndex(corners[0])]),
                            ToDouble(vertices[hitLiveIndex(corners[1])]), ToDouble(vertices[hitLiveIndex(corners[2])]),
                            slack, crossing)) {
      return piece;
    }
    piece = nextPiece[piece];
    if (piece == start) return -1;
  }
  return -1;
}

bool HolesAlgo::SplitByUnion(int32_t face) const {
  return static_cast<size_t>(face) < unionFates.size() && unionFates[static_cast<size_t>(face)] == UnionFate::Split;
}

bool HolesAlgo::LineMeetsSurface(int32_t face, const MVec3d& P, const MVec3d& A) const {
  if (face < 0 || static_cast<size_t>(face) >= unionFates.size()) return true;
  if (!SplitByUnion(face)) return unionFates[static_cast<size_t>(face)] == UnionFate::AsGiven;
  LineCrossing crossing;
  return PieceCrossedBy(face, P, A, kPieceSlack, crossing) >= 0;
}

bool HolesAlgo::DispatchHit(HitInfo& hit) const {
  const int32_t start = hit.index;
  // A face the union split holds a piece of it: the hit's weights on the
  // face as loaded are found anew on the piece.
  const bool split = SplitByUnion(start);
  if (nextPiece[start] == start && !split) return triangles[3 * static_cast<size_t>(start)] >= 0;
  const MOrthoMat4f& frame = workHole.frame;
  const MVec3d P{frame[12], frame[13], frame[14]};
  const MVec3d A{frame[8], frame[9], frame[10]};
  LineCrossing crossing;
  int32_t piece = PieceCrossedBy(start, P, A, 0, crossing);
  // The tree took the axis as crossing the split face within its slack: it
  // may pass between two pieces, their corners rounded.
  if (piece < 0 && split) piece = PieceCrossedBy(start, P, A, kPieceSlack, crossing);
  if (piece < 0) return false;
  const double u = std::max(crossing.u / crossing.det, 0.0), v = std::max(crossing.v / crossing.det, 0.0);
  const double inside = std::max(u + v, 1.0);
  hit.index = piece;
  hit.u = static_cast<float>(u / inside);
  hit.v = static_cast<float>(v / inside);
  hit.t = static_cast<float>(crossing.t / crossing.det);
  return triangles[3 * static_cast<size_t>(piece)] >= 0;
}

void HolesAlgo::ResolveHit(HitInfo& hit) const {
  if (hit.kind != 0) return;
  const int32_t t = hit.index;
  const int32_t* corners = &triangles[3 * static_cast<size_t>(t)];
  const MVec3f& V0 = vertices[corners[0]];
  const MVec3f& V1 = vertices[corners[1]];
  const MVec3f& V2 = vertices[corners[2]];
  const float u = hit.u, v = hit.v, w = 1 - u - v;
  MVec3f point;
  if (w == 1) {
    hit.kind = 1, hit.index = 3 * t, point = V0;
  } else if (u == 1) {
    hit.kind = 1, hit.index = 3 * t + 1, point = V1;
  } else if (v == 1) {
    hit.kind = 1, hit.index = 3 * t + 2, point = V2;
  } else if (w == 0) {
    hit.kind = 2, hit.index = 3 * t + 1, point = V1 * u + V2 * v;
  } else if (u == 0) {
    hit.kind = 2, hit.index = 3 * t + 2, point = V2 * v + V0 * w;
  } else if (v == 0) {
    hit.kind = 2, hit.index = 3 * t, point = V0 * w + V1 * u;
  } else {
    hit.kind = 3, hit.index = 3 * t, point = V0 * w + V1 * u + V2 * v;
  }
  hit.u = point.x;
  hit.v = point.y;
  hit.t = point.z;
}

}  // namespace volcore
