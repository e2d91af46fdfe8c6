// Adjacency cache of an indexed triangle mesh: per-vertex corner lists and the
// opposite half-edge of every corner, with the counts of defective edges.
//
// Corner c is position c % 3 of triangle c / 3; half-edge h runs from the
// vertex of corner h to the vertex of the next corner of its triangle.
// Opposite half-edge encoding, o = oppositeHalfEdges[h]:
//   o >= 0          manifold edge, oppositeHalfEdges[o] == h
//   o == ~h         border (or degenerate) half-edge
//   o == ~p, p != h non-orientable pair (oppositeHalfEdges[p] == ~h) or a
//                   member of a non-manifold ring linked through complements.
// The build operations fill only what is still empty, so the cache can be
// built step by step; Reset() empties it.
#pragma once

#include <cstdint>
#include <vector>

#include "T3D/MPackedInds.h"

namespace volcore {

struct MTopoCache {
  // Corner lists: offsets holds one entry per vertex plus one (the corner
  // count of each vertex while only counts are built, then the start of its
  // list in data); data holds, per vertex, its corner count and corner ids.
  MPackedInds cornerLists;
  int32_t largestValence = -1;
  std::vector<int32_t> oppositeHalfEdges;
  int32_t borderCount = 0;
  int32_t nonManifoldCount = 0;
  int32_t nonOrientableCount = 0;
  int32_t holeCount = 0;

  bool IsEmpty() const { return cornerLists.offsets.empty() && cornerLists.data.empty() && oppositeHalfEdges.empty(); }

  // Returns to the empty state; the arrays keep their storage for the next build.
  void Reset() {
    oppositeHalfEdges.clear();
    cornerLists.data.clear();
    cornerLists.offsets.clear();
    largestValence = -1;
    borderCount = 0;
    nonManifoldCount = 0;
    nonOrientableCount = 0;
    holeCount = 0;
  }
};

}  // namespace volcore
