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
//
// The cache never holds the mesh: each operation takes the index array F
// (three vertex indices per triangle) it works on. The builds need every
// index of F inside [0, vertex count); they run on the parallel helpers'
// threads. The update operations keep a built cache current while repair
// deletes and moves triangles and separates non-manifold edges.
#pragma once

#include <cstdint>
#include <iosfwd>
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

  // Builds. cornerCount is 3 x the triangle count of F. Each fills only what
  // is still empty and first builds the earlier stages it needs. With
  // threaded false they run on the calling thread (for many small meshes,
  // where starting threads costs more than the build).
  // The corner count of every vertex, in the offsets.
  void BuildVertexCount(int32_t vertexCount, int32_t cornerCount, const int32_t* F, bool threaded = true);
  // The corner lists and the largest valence (the order within a list
  // depends on thread timing; unthreaded, every list is ascending).
  void BuildVertexOccurencies(int32_t vertexCount, int32_t cornerCount, const int32_t* F, bool threaded = true);
  // The opposite half-edges and the border, non-manifold and non-orientable
  // counts; the hole count becomes 0.
  void BuildOppositeIndices(int32_t vertexCount, int32_t cornerCount, const int32_t* F, bool threaded = true);
  // Counts the closed border loops into the hole count, unless it is already
  // non-zero. A loop that meets a non-orientable or non-manifold edge is no
  // hole; degenerate half-edges take part like border half-edges.
  void ComputeHolesCount(int32_t vertexCount, int32_t cornerCount, const int32_t* F);

  // Updates of a built cache; F is the current index array.
  // h and k leave their non-manifold group and become a manifold pair.
  void ExtractManifoldEdge(int32_t h, int32_t k, const int32_t* F);
  // h, k1 and k2 leave their non-manifold group and each becomes a border
  // half-edge.
  void ExtractBorderEdges(int32_t h, int32_t k1, int32_t k2, const int32_t* F);
  // Relinks the rest of h's edge without h; h's own entry is left as it is.
  void OnDisconnectHalfEdge(const int32_t* F, int32_t h);
  // Takes triangle c0 / 3 out of the corner lists (or the counts) and
  // relinks the edges of its half-edges without them. F must still hold the
  // triangle's real indices. Its own border half-edges stay counted.
  void OnRemoveTriangle(const int32_t* F, int32_t c0);
  // Triangle from / 3 takes the place of triangle to / 3: its corners take
  // the new ids. F must already hold the triangle at both places. The
  // entries at the old corners are left for the caller, which shortens the
  // arrays.
  void OnMoveTriangle(const int32_t* F, int32_t from, int32_t to);
};

// A view of half-edge h of a cache for printing: "m" (manifold), "b" (border
// or degenerate), "no" (non-orientable pair) or "nm" (non-manifold ring),
// then "_", h and its two vertices, e.g. m_5(2->7).
struct MHalfEdgeInfo {
  const int32_t* F;
  const int32_t* oppositeHalfEdges;
  int32_t h;
};

std::ostream& operator<<(std::ostream& out, const MHalfEdgeInfo& info);

}  // namespace volcore
