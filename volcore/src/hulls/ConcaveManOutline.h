// The pieces of the concave outline: its vertices as a circular list, the two
// indexes it searches (remaining points, current edges) and the routines that
// pick the point an edge bends in through. All arithmetic in 32-bit floats.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "T3D/MVec2f.h"
#include "hulls/PackedBoxTree.h"

namespace volcore::ConcaveMan {

// One outline vertex: its point, then the box of the edge from it to the next
// vertex (minimum x, minimum y, maximum x, maximum y).
template <typename T>
struct Node {
  MVec2f point;
  std::array<T, 4> edgeBox{};
};

// A vertex as an element of the circular doubly linked outline; it stands for
// the edge from its point to the point of `next`, held in the edge index as
// leaf `leaf`.
struct CircularElement {
  Node<float> node;
  CircularElement* prev = nullptr;
  CircularElement* next = nullptr;
  uint32_t leaf = 0;
};

// The input points not yet on the outline: leaf i is input point i, on (with
// the box of its point) while it remains.
using PointTree = PackedBoxTree;

// The current outline edges, each as the leaf of the element it starts at:
// leaf i for the element of input point i (a hull corner, or a point a bend
// takes in, which no other element holds), and leaves beyond the points for
// the elements of a hull index that comes again (all points alike).
struct EdgeTree {
  PackedBoxTree boxes;
  std::vector<const CircularElement*> elements;  // by leaf
  std::vector<uint32_t> hullLeaves;              // by hull position

  // `remaining` is the index of the points, whose layout is taken over when
  // no hull index comes twice.
  EdgeTree(const PointTree& remaining, const std::vector<MVec2f>& points, const std::vector<int32_t>& hull);
  // Puts the element's edge (with its edge box) in, or moves it to its box.
  void place(const CircularElement& element);
};

// The input point (its index) to bend the edge from b to c through, its
// neighbouring edges running from a to b and from c to d: the nearest
// remaining point within squared distance maxDist of the edge that is nearer
// to it than to either neighbour and whose segments to b and to c cross no
// current edge; among points at the same distance, the first in input order.
// None when no point qualifies.
std::optional<uint32_t> findCandidate(const PointTree& points, const MVec2f& a, const MVec2f& b, const MVec2f& c,
                                      const MVec2f& d, float maxDist, const EdgeTree& edges);

// True when the segment from p to q crosses no current edge.
bool noIntersections(const MVec2f& p, const MVec2f& q, const EdgeTree& edges);

// A lower bound of the squared distances sqPointSegDist gives from the
// points of the box to the segment from b to c, less `slack` (at least the
// square of a few units in the last place of the coordinates, for rounding);
// 0 when the segment may meet the box. A box of one point gets that point's
// distance, less the slack and a relative 2^-16.
inline float sqSegBoxBound(const MVec2f& b, const MVec2f& c, const PackedBoxTree::Box& box, float slack);

// sqSegBoxBound where the box meets the segment's box.
float sqSegBoxBoundNear(const MVec2f& b, const MVec2f& c, const PackedBoxTree::Box& box, float slack);

// Apart from the segment's box, the distance between the two boxes is the
// bound, worked out here for the many nodes far from the segment.
inline float sqSegBoxBound(const MVec2f& b, const MVec2f& c, const PackedBoxTree::Box& box, float slack) {
  const float apartX = std::max({box[0] - std::max(b.x, c.x), 0.0f, std::min(b.x, c.x) - box[2]});
  const float apartY = std::max({box[1] - std::max(b.y, c.y), 0.0f, std::min(b.y, c.y) - box[3]});
  const float apart = apartX * apartX + apartY * apartY;
  if (!(apart > 0)) return sqSegBoxBoundNear(b, c, box, slack);
  return std::max(0.0f, apart * (1 - 0x1p-16f) - slack);
}

// Squared distance from p to the segment from a to b.
float sqPointSegDist(const MVec2f& p, const MVec2f& a, const MVec2f& b);

// Whether the segments p1-q1 and p2-q2 cross; one ending where the other
// starts never does, and a touching end (orientation 0) counts on neither side.
bool segmentsCross(const MVec2f& p1, const MVec2f& q1, const MVec2f& p2, const MVec2f& q2);

}  // namespace volcore::ConcaveMan
