// Undoable edits of the working mesh: the three splits that insert a vertex
// inside a triangle or on an edge, the move of a half-edge's links to another
// corner they are built from, and the refresh of an outline's half-edges.
// Nothing is renumbered: the new vertex and the two new triangles are
// appended, the split triangle keeps its index, and every existing entry of
// the triangles, the opposite list and the ring of pieces is recorded in its
// backup before it changes.
#include <array>
#include <cstdint>

#include "hollowing/HolesAlgo.h"

namespace volcore {

void HolesAlgo::LinkHalfEdges(int32_t e, int32_t f) {
  std::vector<int32_t>& opposite = topology.oppositeHalfEdges;
  oppositeBackup.Record(e);
  oppositeBackup.Record(f);
  opposite[e] = f;
  opposite[f] = e;
}

void HolesAlgo::SetCorner(int32_t c, int32_t vertex) {
  trianglesBackup.Record(c);
  triangles[c] = vertex;
}

void HolesAlgo::AddPiece(int32_t corner, std::array<int32_t, 3> pieceVertices, int32_t after) {
  for (int k = 0; k < 3; ++k) triangles[corner + k] = pieceVertices[k];
  const int32_t piece = corner / 3;
  nextPieceBackup.Record(after);
  nextPiece[piece] = nextPiece.at(after);
  nextPiece[after] = piece;
}

int32_t HolesAlgo::BeginSplit(const MVec3f& point) {
  const auto newVertex = static_cast<int32_t>(vertices.size());
  const size_t corners = triangles.size();
  vertices.push_back(point);
  triangles.resize(corners + 6);
  topology.oppositeHalfEdges.resize(corners + 6);
  nextPiece.resize(corners / 3 + 2);
  return newVertex;
}

void HolesAlgo::MoveHalfEdge(int32_t source, int32_t destination) {
  std::vector<int32_t>& opposite = topology.oppositeHalfEdges;
  oppositeBackup.Record(source);
  const int32_t o = opposite[source];
  if (o >= 0) {
    opposite[destination] = o;
    oppositeBackup.Record(o);
    opposite[o] = destination;
  } else if (o == ~source) {
    opposite[destination] = ~destination;
  } else {
    // A ring of half-edges on one edge: the member that points at the source
    // points at the destination instead.
    opposite[destination] = o;
    int32_t member = ~o;
    while (opposite[member] != ~source) member = ~opposite[member];
    oppositeBackup.Record(member);
    opposite[member] = ~destination;
  }
}

// T = (A, B, C) with A at h becomes T = (A, V, C), T1 = (V, A, B),
// T2 = (V, B, C); h runs from A to V.
int32_t HolesAlgo::SplitTriangle(int32_t h, const MVec3f& point) {
  const int32_t t = h / 3, a = triangles[h], b = triangles[Next(h)], c = triangles[Prev(h)];
  const auto n = static_cast<int32_t>(triangles.size());
  const int32_t v = BeginSplit(point);
  MoveHalfEdge(h, n + 1);
  MoveHalfEdge(Next(h), n + 4);
  LinkHalfEdges(h, n);
  LinkHalfEdges(Next(h), n + 5);
  LinkHalfEdges(n + 2, n + 3);
  SetCorner(Next(h), v);
  AddPiece(n, {v, a, b}, t);
  AddPiece(n + 3, {v, b, c}, n / 3);
  return v;
}

// T = (A, B, C) with A at e and T' = (B, A, D) across e become T = (A, V, C),
// T1 = (V, B, C), T' = (V, A, D), T2 = (V, D, B).
int32_t HolesAlgo::SplitNextHalfEdge(int32_t e, const MVec3f& point) {
  const int32_t d = Opposite(e);
  if (d < 0) return -1;
  const int32_t t = e / 3, b = triangles[Next(e)], c = triangles[Prev(e)];
  const int32_t across = d / 3, far = triangles[Prev(d)];
  const auto n = static_cast<int32_t>(triangles.size());
  const int32_t v = BeginSplit(point);
  MoveHalfEdge(Next(e), n + 1);
  LinkHalfEdges(Next(e), n + 2);
  SetCorner(Next(e), v);
  AddPiece(n, {v, b, c}, t);
  MoveHalfEdge(Prev(d), n + 4);
  LinkHalfEdges(Prev(d), n + 3);
  SetCorner(d, v);
  AddPiece(n + 3, {v, far, b}, across);
  LinkHalfEdges(n, n + 5);
  return v;
}

// T = (A, B, C) with A at h and T'' = (C, B, D) across next(h) become
// T = (A, V, C), T1 = (A, B, V), T'' = (C, V, D), T2 = (V, B, D); h runs from
// A to V.
int32_t HolesAlgo::SplitOppositeHalfEdge(int32_t h, const MVec3f& point) {
  const int32_t across = Opposite(Next(h));
  if (across < 0) return -1;
  const int32_t t = h / 3, a = triangles[h], b = triangles[Next(h)];
  const int32_t acrossTriangle = across / 3, far = triangles[Prev(across)];
  const auto n = static_cast<int32_t>(triangles.size());
  const int32_t v = BeginSplit(point);
  MoveHalfEdge(h, n);
  LinkHalfEdges(h, n + 2);
  SetCorner(Next(h), v);
  AddPiece(n, {a, b, v}, t);
  MoveHalfEdge(Next(across), n + 4);
  LinkHalfEdges(Next(across), n + 5);
  SetCorner(Next(across), v);
  AddPiece(n + 3, {v, b, far}, acrossTriangle);
  LinkHalfEdges(n + 1, n + 3);
  return v;
}

bool HolesAlgo::UpdateHalfEdges(HoleOutline& outline) const {
  for (SliceVertex& sliceVertex : outline.sliceVertices) {
    const int32_t looked = Opposite(outline.isOuter ? sliceVertex.oppositeHalfEdge : sliceVertex.halfEdge);
    if (looked < 0) return false;
    (outline.isOuter ? sliceVertex.halfEdge : sliceVertex.oppositeHalfEdge) = looked;
  }
  return true;
}

}  // namespace volcore
