// Finishing a hole once its outlines are traced: cutting the mesh along them
// and deleting what lies inside (the surface inside a plug outline moves into
// the plug), straightening each outline into a loop that goes around the
// section in one sense (patch triangles fill the notches of dropped
// vertices), and joining the front and back outlines by a tube. Triangles
// made for a hole outline go into the working mesh with their links; those
// made for a plug outline go into the plug, unlinked. Every existing entry
// changed is recorded in the backups, and everything new is appended, so a
// failed attempt is undone by DoHole.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "hollowing/HolesAlgo.h"

namespace volcore {

bool SortedHoleVertex::compareHoleVertices(const SortedHoleVertex& a, const SortedHoleVertex& b) {
  if (a.position < b.position) return true;
  if (b.position < a.position) return false;
  return a.index < b.index;
}

namespace {

bool outlineIsLive(const HolesAlgo& holes, int32_t corner) { return holes.triangles[3 * (corner / 3)] >= 0; }

// Complements the triangle's indices and lists it in deletedFaces, which is
// all RestoreDeletedFaces undoes.
void outlineDeleteTriangle(HolesAlgo& holes, int32_t triangle) {
  for (int k = 0; k < 3; ++k) holes.triangles[3 * triangle + k] = ~holes.triangles[3 * triangle + k];
  holes.deletedFaces.push_back(triangle);
}

void outlineCopyToPlug(HolesAlgo& holes, int32_t triangle) {
  const int32_t* corners = &holes.triangles[3 * triangle];
  holes.plug->triangles.push_back({{corners[0], corners[1], corners[2]}});
}

// Both half-edges of an outline edge become border half-edges.
void outlineCutEdge(HolesAlgo& holes, const HolesAlgo::SliceVertex& vertex) {
  std::vector<int32_t>& opposite = holes.topology.oppositeHalfEdges;
  holes.oppositeBackup.Record(vertex.halfEdge);
  holes.oppositeBackup.Record(vertex.oppositeHalfEdge);
  opposite[vertex.halfEdge] = ~vertex.halfEdge;
  opposite[vertex.oppositeHalfEdge] = ~vertex.oppositeHalfEdge;
}

// Deletes every live triangle reached across an edge from the triangles
// listed in deletedFaces from position `from` on (the list grows while it is
// read), copying each into the plug first when asked. False when an edge
// whose half-edges form a ring is met.
bool outlineFlood(HolesAlgo& holes, size_t from, bool copyToPlug) {
  for (size_t i = from; i < holes.deletedFaces.size(); ++i) {
    const int32_t triangle = holes.deletedFaces[i];
    for (int32_t c = 3 * triangle; c < 3 * triangle + 3; ++c) {
      const int32_t o = holes.Opposite(c);
      if (o < 0) {
        if (o != ~c) return false;
        continue;
      }
      if (!outlineIsLive(holes, o)) continue;
      if (copyToPlug) outlineCopyToPlug(holes, o / 3);
      outlineDeleteTriangle(holes, o / 3);
    }
  }
  return true;
}

// Cuts along the hole outline, deletes the triangles on its inner side and
// floods from `from`; true when the outline kept its outside.
bool outlineDetach(HolesAlgo& holes, const HolesAlgo::HoleOutline& outline, size_t from) {
  for (const HolesAlgo::SliceVertex& vertex : outline.sliceVertices) {
    outlineCutEdge(holes, vertex);
    if (outlineIsLive(holes, vertex.halfEdge)) outlineDeleteTriangle(holes, vertex.halfEdge / 3);
  }
  return outlineFlood(holes, from, false) && holes.OutlineKeepsItsOutside(outline);
}

// Where the triangles made for an outline go: the working mesh, linked, for
// a hole outline; the plug, unlinked, for a plug outline.
struct OutlineTriangles {
  HolesAlgo& holes;
  bool linked;

  // Appends triangle (a, b, c); returns its first corner. New half-edges
  // start as border half-edges.
  int32_t Append(int32_t a, int32_t b, int32_t c) const {
    if (!linked) {
      holes.plug->triangles.push_back({{a, b, c}});
      return static_cast<int32_t>(3 * holes.plug->triangles.size() - 3);
    }
    const auto e = static_cast<int32_t>(holes.triangles.size());
    holes.triangles.insert(holes.triangles.end(), {a, b, c});
    holes.topology.oppositeHalfEdges.insert(holes.topology.oppositeHalfEdges.end(), {~e, ~(e + 1), ~(e + 2)});
    return e;
  }
  void Link(int32_t e, int32_t f) const {
    if (linked) holes.LinkHalfEdges(e, f);
  }
  // Whether the plug holds triangle (a, b, c) in any rotation, which is then
  // taken out of it.
  bool TakeFromPlug(int32_t a, int32_t b, int32_t c) const {
    std::vector<MIndexedTriangle>& plugTriangles = holes.plug->triangles;
    const auto found = std::find_if(plugTriangles.begin(), plugTriangles.end(), [&](const MIndexedTriangle& t) {
      return (t[0] == a && t[1] == b && t[2] == c) || (t[0] == b && t[1] == c && t[2] == a) ||
             (t[0] == c && t[1] == a && t[2] == b);
    });
    if (found == plugTriangles.end()) return false;
    plugTriangles.erase(found);
    return true;
  }
};

// Replaces outline vertex r by a patch triangle (a, r, b) between its
// neighbours a (before) and b (after) and erases it; a's side now runs to b.
void outlineDropVertex(const OutlineTriangles& made, std::vector<HolesAlgo::SliceVertex>& loop,
                       std::vector<char>& marks, size_t r, size_t a, size_t b) {
  HolesAlgo::SliceVertex& before = loop[a];
  const HolesAlgo::SliceVertex& dropped = loop[r];
  // On the plug the notch can lie inside: the outline ran along two edges of
  // a plug triangle, which the patch would cover from behind. That triangle
  // leaves the plug instead. (The plug's triangles are not linked, so the
  // outline's opposite half-edges need no update.)
  if (made.linked || !made.TakeFromPlug(before.vertex, loop[b].vertex, dropped.vertex)) {
    const int32_t e = made.Append(before.vertex, dropped.vertex, loop[b].vertex);
    made.Link(e, before.oppositeHalfEdge);
    made.Link(e + 1, dropped.oppositeHalfEdge);
    before.oppositeHalfEdge = e + 2;
  }
  before.direction = HolesAlgo::SliceVertex::GetComposedDirection(before, dropped, loop[b]);
  loop.erase(loop.begin() + static_cast<std::ptrdiff_t>(r));
  marks.erase(marks.begin() + static_cast<std::ptrdiff_t>(r));
}

// The marks of the cleaning step, one per outline vertex: stacked vertices
// (below the highest of equal position on the front, above the lowest on the
// back) and hidden ones (behind the straight line of a side that passes over
// them).
std::vector<char> outlineHiddenMarks(const HolesAlgo::HoleOutline& outline, float sectionCorners) {
  const std::vector<HolesAlgo::SliceVertex>& loop = outline.sliceVertices;
  const size_t m = loop.size();
  std::vector<SortedHoleVertex> sorted(m);
  for (size_t i = 0; i < m; ++i) sorted[i] = {static_cast<int32_t>(i), 0, loop[i].position, loop[i].height};
  std::sort(sorted.begin(), sorted.end(), SortedHoleVertex::compareHoleVertices);
  std::vector<size_t> rank(m);
  for (size_t r = 0; r < m; ++r) rank[sorted[r].index] = r;

  const bool front = outline.isFront;
  const auto hides = [front](float height, float line) { return front ? height <= line : height >= line; };
  for (size_t begin = 0, end = 0; begin < m; begin = end) {
    float extreme = sorted[begin].height;
    for (end = begin; end < m && sorted[end].position == sorted[begin].position; ++end) {
      extreme = front ? std::max(extreme, sorted[end].height) : std::min(extreme, sorted[end].height);
    }
    for (size_t r = begin; r < end; ++r) {
      if (sorted[r].height != extreme) sorted[r].removed = 1;
    }
  }
  for (size_t i = 0; i < m; ++i) {
    const size_t p = (i + m - 1) % m;
    const int32_t direction = loop[p].direction;
    // A side whose ends have one position (a step along the axis, or a
    // crossing snapped onto the corner it left) passes over no position:
    // read through the wrap at position 0 it would span the whole section.
    if (direction == 0 || loop[p].position == loop[i].position) continue;
    float fromPosition = loop[p].position, toPosition = loop[i].position;
    size_t low = 0, high = 0;  // ranks [low, high)
    if (direction < 0) {
      low = rank[i] + 1;
      high = rank[p];
      if (loop[p].position == 0) {
        high = m;
        fromPosition = sectionCorners;
      }
    } else {
      low = rank[p] + 1;
      high = rank[i];
      if (loop[i].position == 0) {
        high = m;
        toPosition = sectionCorners;
      }
    }
    const float slope = (loop[i].height - loop[p].height) / (toPosition - fromPosition);
    for (size_t r = low; r < high; ++r) {
      const float line = loop[p].height + slope * (sorted[r].position - fromPosition);
      if (hides(sorted[r].height, line)) sorted[r].removed = 1;
    }
  }
  std::vector<char> marks(m);
  for (size_t i = 0; i < m; ++i) marks[i] = static_cast<char>(sorted[rank[i]].removed);
  return marks;
}

// Drops the marked vertices of the loop (at least one is unmarked), each
// replaced by a patch triangle.
void outlineDropMarked(const OutlineTriangles& made, std::vector<HolesAlgo::SliceVertex>& loop,
                       std::vector<char>& marks) {
  if (marks[0] != 0) {
    const size_t firstKept = std::find(marks.begin(), marks.end(), 0) - marks.begin();
    for (size_t j = firstKept; j-- > 0;)
      outlineDropVertex(made, loop, marks, j, j == 0 ? loop.size() - 1 : j - 1, j + 1);
  }
  for (size_t d = 1; d < loop.size();) {
    if (marks[d] != 0) {
      outlineDropVertex(made, loop, marks, d, d - 1, (d + 1) % loop.size());
    } else {
      ++d;
    }
  }
}

// One end of the tube: walks an outline from its vertex of smallest position,
// by increasing index (step +1) or decreasing index (step -1).
struct OutlineCursor {
  std::vector<HolesAlgo::SliceVertex>& loop;
  int32_t step;
  float sectionCorners;
  size_t start = 0;
  size_t current = 0;
  bool done = false;

  void Begin() {
    for (size_t k = 1; k < loop.size(); ++k) {
      if (loop[k].position < loop[start].position) start = k;
    }
    current = start;
  }
  size_t NextIndex() const { return (current + loop.size() + step) % loop.size(); }
  float NextPosition() const {
    const size_t next = NextIndex();
    return loop[next].position + (next == start ? sectionCorners : 0.0f);
  }
  void Advance() {
    current = NextIndex();
    done = current == start;
  }
};

}  // namespace

bool HolesAlgo::DetachHoleCap(HoleCap& cap) {
  const size_t from = deletedFaces.size();
  if (plug != nullptr) {
    for (const SliceVertex& vertex : cap.plugOutline.sliceVertices) {
      outlineCutEdge(*this, vertex);
      if (!outlineIsLive(*this, vertex.oppositeHalfEdge)) continue;
      outlineCopyToPlug(*this, vertex.oppositeHalfEdge / 3);
      outlineDeleteTriangle(*this, vertex.oppositeHalfEdge / 3);
    }
    if (!outlineFlood(*this, from, true)) return false;
  }
  // A plug outline that does not separate the surface lets the plug's flood
  // reach the outside of the hole outline too, which this check sees.
  return outlineDetach(*this, cap.outline, from);
}

bool HolesAlgo::DetachHoleOutline(HoleOutline& outline) { return outlineDetach(*this, outline, deletedFaces.size()); }

bool HolesAlgo::CleanHoleCap(HoleCap& cap) {
  const bool cleaned = CleanHoleOutline(cap.outline);
  if (cleaned && plug != nullptr) return CleanHoleOutline(cap.plugOutline);
  return cleaned;
}

bool HolesAlgo::CleanHoleOutline(HoleOutline& outline) {
  std::vector<SliceVertex>& loop = outline.sliceVertices;
  if (loop.empty()) return false;
  std::vector<char> marks = outlineHiddenMarks(outline, static_cast<float>(workHole.section.size()));
  if (std::find(marks.begin(), marks.end(), 1) != marks.end()) {
    if (std::find(marks.begin(), marks.end(), 0) == marks.end()) return false;
    outlineDropMarked({*this, outline.isOuter}, loop, marks);
  }
  if (loop.empty()) return false;
  const int32_t direction = loop.front().direction;
  return std::all_of(loop.begin(), loop.end(), [direction](const SliceVertex& v) { return v.direction == direction; });
}

bool HolesAlgo::ConnectHoleCaps(HoleCap& front, HoleCap& back) {
  const bool connected = ConnectHoleOutlines(front.outline, back.outline);
  if (connected && plug != nullptr) return ConnectHoleOutlines(back.plugOutline, front.plugOutline);
  return connected;
}

// Joins two outlines that go around the section in opposite senses by a
// tube: both are walked by increasing position from their lowest vertex, the
// one whose next vertex comes first advancing by one triangle. Once one
// outline is done the other's remaining vertices are joined to its last
// vertex, then the tube is closed.
bool HolesAlgo::ConnectHoleOutlines(HoleOutline& first, HoleOutline& second) {
  if (first.sliceVertices.empty() || second.sliceVertices.empty()) return false;
  if (first.sliceVertices.front().direction < 0 || second.sliceVertices.front().direction > 0) return false;
  const auto corners = static_cast<float>(workHole.section.size());
  OutlineCursor one{first.sliceVertices, 1, corners};
  OutlineCursor two{second.sliceVertices, -1, corners};
  one.Begin();
  two.Begin();
  const OutlineTriangles made{*this, first.isOuter};
  int32_t firstCorner = -1, open = -1;
  while (true) {
    const bool advanceFirst = !one.done && (two.done || two.NextPosition() > one.NextPosition());
    SliceVertex& c1 = one.loop[one.current];
    const int32_t c2 = two.loop[two.current].vertex;
    int32_t k = 0;
    if (advanceFirst) {
      k = made.Append(c2, c1.vertex, one.loop[one.NextIndex()].vertex);
      made.Link(k + 1, c1.oppositeHalfEdge);
      c1.halfEdge = k + 1;
      one.Advance();
    } else {
      SliceVertex& x2 = two.loop[two.NextIndex()];
      k = made.Append(c2, c1.vertex, x2.vertex);
      made.Link(k + 2, x2.oppositeHalfEdge);
      x2.halfEdge = k + 2;
      two.Advance();
    }
    if (open < 0) {
      firstCorner = k;
    } else {
      made.Link(k, open);
    }
    open = advanceFirst ? k + 2 : k + 1;
    if (one.done && two.done) {
      made.Link(open, firstCorner);
      return true;
    }
  }
}

}  // namespace volcore
