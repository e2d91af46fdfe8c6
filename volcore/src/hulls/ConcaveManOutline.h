// The pieces of the concave outline: its vertices as a circular list, the two
// trees it searches (remaining points, current edges) and the routines that
// pick the point an edge bends in through. All arithmetic in 32-bit floats.
#pragma once

#include <array>
#include <utility>

#include "T3D/MVec2f.h"
#include "hulls/ConcaveManRTree.h"

namespace volcore::ConcaveMan {

// One outline vertex: its point, then the box of the edge from it to the next
// vertex (minimum x, minimum y, maximum x, maximum y).
template <typename T>
struct Node {
  MVec2f point;
  std::array<T, 4> edgeBox{};
};

// A vertex as an element of the circular doubly linked outline; it stands for
// the edge from its point to the point of `next`.
struct CircularElement {
  Node<float> node;
  CircularElement* prev = nullptr;
  CircularElement* next = nullptr;
};

using PointTree = rtree<float, 2, 16, MVec2f>;
using EdgeTree = rtree<float, 2, 16, CircularElement*>;

// Orders the candidate queue of findCandidate by key alone (key = negated
// squared distance, so the top of the max-heap is the nearest node).
struct compare_first {
  bool operator()(const std::pair<float, PointTree::NodeRef>& a, const std::pair<float, PointTree::NodeRef>& b) const {
    return a.first < b.first;
  }
};

// The point to bend the edge from b to c through, its neighbouring edges
// running from a to b and from c to d: the nearest remaining point within
// squared distance maxDist of the edge that is nearer to it than to either
// neighbour and whose segments to b and to c cross no current edge. `found`
// tells whether there is one; otherwise the answer is (0, 0).
MVec2f findCandidate(const PointTree& points, const MVec2f& a, const MVec2f& b, const MVec2f& c, const MVec2f& d,
                     float maxDist, const EdgeTree& edges, bool& found);

// True when the segment from p to q crosses no current edge.
bool noIntersections(const MVec2f& p, const MVec2f& q, const EdgeTree& edges);

// Squared distance between the segments (x0, y0)-(x1, y1) and (x2, y2)-(x3, y3).
float sqSegSegDist(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3);

// Squared distance between the segment from a to b and a box (0 when an end
// lies in it).
float sqSegBoxDist(const MVec2f& a, const MVec2f& b, const PointTree::Box& box);

// Squared distance from p to the segment from a to b.
float sqPointSegDist(const MVec2f& p, const MVec2f& a, const MVec2f& b);

// Whether the segments p1-q1 and p2-q2 cross; one ending where the other
// starts never does, and a touching end (orientation 0) counts on neither side.
bool segmentsCross(const MVec2f& p1, const MVec2f& q1, const MVec2f& p2, const MVec2f& q2);

}  // namespace volcore::ConcaveMan
