// The search for the point an outline edge bends in through: best first over
// the tree of remaining points, checked against the neighbouring edges and
// the tree of current edges.
#include <algorithm>
#include <vector>

#include "hulls/ConcaveManOutline.h"

namespace volcore::ConcaveMan {

bool noIntersections(const MVec2f& p, const MVec2f& q, const EdgeTree& edges) {
  // Kept between calls: the outline asks twice per candidate.
  thread_local std::vector<EdgeTree::NodeRef> overlapping;
  overlapping.clear();
  edges.intersection({std::min(p.x, q.x), std::min(p.y, q.y), std::max(p.x, q.x), std::max(p.y, q.y)}, overlapping);
  for (EdgeTree::NodeRef leaf : overlapping) {
    const CircularElement* edge = edges.data(leaf);
    if (segmentsCross(edge->node.point, edge->next->node.point, p, q)) return false;
  }
  return true;
}

// The candidate queue is a binary max-heap on the negated squared distance
// (std::push_heap / std::pop_heap with compare_first), so nodes come nearest
// first and equal keys in the heap's own order.
MVec2f findCandidate(const PointTree& points, const MVec2f& a, const MVec2f& b, const MVec2f& c, const MVec2f& d,
                     float maxDist, const EdgeTree& edges, bool& found) {
  using Entry = std::pair<float, PointTree::NodeRef>;
  thread_local std::vector<Entry> queue;
  queue.clear();
  found = false;
  PointTree::NodeRef node = PointTree::root();
  for (;;) {
    points.forEachChild(node, [&](PointTree::NodeRef child, bool leaf, const PointTree::Box& box) {
      float dist = leaf ? sqPointSegDist({box[0], box[1]}, b, c) : sqSegBoxDist(b, c, box);
      if (dist > maxDist) return;
      queue.emplace_back(-dist, child);
      std::push_heap(queue.begin(), queue.end(), compare_first{});
    });
    bool expand = false;
    while (!queue.empty() && !expand) {
      std::pop_heap(queue.begin(), queue.end(), compare_first{});
      auto [key, top] = queue.back();
      queue.pop_back();
      if (!points.isLeaf(top)) {
        node = top;
        expand = true;
        continue;
      }
      PointTree::Box box = points.box(top);
      MVec2f p{box[0], box[1]};
      float dist = -key;
      if (dist < sqPointSegDist(p, a, b) && dist < sqPointSegDist(p, c, d) && noIntersections(b, p, edges) &&
          noIntersections(c, p, edges)) {
        found = true;
        return points.data(top);
      }
    }
    if (!expand) return {0, 0};
  }
}

}  // namespace volcore::ConcaveMan
