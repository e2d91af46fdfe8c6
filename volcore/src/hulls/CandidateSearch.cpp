// The search for the point an outline edge bends in through: best first over
// the index of remaining points, checked against the neighbouring edges and
// the index of current edges.
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "hulls/ConcaveManOutline.h"

namespace volcore::ConcaveMan {

namespace {

// The leaf of each hull position: its input point's, or one beyond the
// points when the index came before.
std::vector<uint32_t> hullLeavesOf(const std::vector<int32_t>& hull, size_t pointCount) {
  std::vector<uint32_t> leaves;
  std::vector<bool> taken(pointCount, false);
  auto next = static_cast<uint32_t>(pointCount);
  for (int32_t index : hull) {
    leaves.push_back(taken[index] ? next++ : static_cast<uint32_t>(index));
    taken[index] = true;
  }
  return leaves;
}

// The anchors of those leaves: the points, then the hull points whose index
// came again.
std::vector<MVec2f> edgeAnchors(const std::vector<MVec2f>& points, const std::vector<int32_t>& hull,
                                const std::vector<uint32_t>& hullLeaves) {
  std::vector<MVec2f> anchors(points);
  for (size_t k = 0; k < hull.size(); ++k)
    if (hullLeaves[k] >= points.size()) anchors.push_back(points[hull[k]]);
  return anchors;
}

}  // namespace

EdgeTree::EdgeTree(const PointTree& remaining, const std::vector<MVec2f>& points, const std::vector<int32_t>& hull)
    : boxes(remaining), hullLeaves(hullLeavesOf(hull, points.size())) {
  const std::vector<MVec2f> anchors = edgeAnchors(points, hull, hullLeaves);
  if (anchors.size() > points.size()) boxes = PackedBoxTree(anchors);
  boxes.clearAll();
  elements.assign(anchors.size(), nullptr);
}

void EdgeTree::place(const CircularElement& element) {
  const CircularElement*& held = elements[element.leaf];
  if (held != nullptr && held != &element) throw std::logic_error("concave outline: two edges on one leaf");
  held = &element;
  boxes.set(element.leaf, element.node.edgeBox);
}

bool noIntersections(const MVec2f& p, const MVec2f& q, const EdgeTree& edges) {
  const PackedBoxTree::Box box{std::min(p.x, q.x), std::min(p.y, q.y), std::max(p.x, q.x), std::max(p.y, q.y)};
  return edges.boxes.everyOverlapping(box, [&](uint32_t leaf) {
    const CircularElement* edge = edges.elements[leaf];
    return !segmentsCross(edge->node.point, edge->next->node.point, p, q);
  });
}

namespace {

// An entry of the candidate queue: a node of the point index, or a point
// (leaf, in its slot), at its squared distance from the edge.
struct Candidate {
  float distance;
  uint32_t id;
  bool leaf;
  uint32_t slot = 0;
};

// The order the queue hands entries out in: nearest first; at the same
// distance nodes before points, so that every point at that distance is in
// the queue before the first is taken, and points in input order. As the
// "less" of a max-heap: true when `a` comes out after `b`.
struct LaterOut {
  bool operator()(const Candidate& a, const Candidate& b) const {
    if (a.distance != b.distance) return a.distance > b.distance;
    if (a.leaf != b.leaf) return a.leaf;
    return a.id > b.id;
  }
};

// The rounding margin of sqSegBoxBound for a search along b-c: a few units in
// the last place of the largest coordinate (of the segment or of any
// remaining point), squared.
float roundingSlack(const MVec2f& b, const MVec2f& c, const PackedBoxTree::Box& everyPoint) {
  float magnitude = std::max({std::abs(b.x), std::abs(b.y), std::abs(c.x), std::abs(c.y)});
  for (float bound : everyPoint)
    if (std::abs(bound) != std::numeric_limits<float>::infinity()) magnitude = std::max(magnitude, std::abs(bound));
  const float rounding = 0x1p-20f * magnitude;
  return rounding * rounding;
}

}  // namespace

std::optional<uint32_t> findCandidate(const PointTree& points, const MVec2f& a, const MVec2f& b, const MVec2f& c,
                                      const MVec2f& d, float maxDist, const EdgeTree& edges) {
  thread_local std::vector<Candidate> queue;
  queue.clear();
  const auto push = [&](Candidate entry) {
    queue.push_back(entry);
    std::push_heap(queue.begin(), queue.end(), LaterOut{});
  };
  // A node at a NaN distance (coordinates that overflow) is opened at once;
  // a point at a NaN distance can never be nearer to the edge than to its
  // neighbours, and is left out.
  const PackedBoxTree::Node& root = points.node(points.root());
  const float slack = roundingSlack(b, c, root.box);
  const auto pushChildren = [&](const PackedBoxTree::Node& node) {
    for (uint32_t k = node.first; k < node.first + node.count; ++k) {
      if (node.overLeaves) {
        if (!points.slotOn(k)) continue;
        const PackedBoxTree::Box& box = points.slotBox(k);
        const float dist = sqPointSegDist({box[0], box[1]}, b, c);
        if (!(dist > maxDist) && !std::isnan(dist)) push({dist, points.leafAt(k), true, k});
      } else {
        const PackedBoxTree::Box& box = points.node(k).box;
        if (box[0] > box[2]) continue;  // no point remains below it
        const float dist = sqSegBoxBound(b, c, box, slack);
        if (!(dist > maxDist)) push({std::isnan(dist) ? 0 : dist, k, false});
      }
    }
  };
  pushChildren(root);
  while (!queue.empty()) {
    std::pop_heap(queue.begin(), queue.end(), LaterOut{});
    const Candidate top = queue.back();
    queue.pop_back();
    if (!top.leaf) {
      pushChildren(points.node(top.id));
      continue;
    }
    const PackedBoxTree::Box& box = points.slotBox(top.slot);
    const MVec2f p{box[0], box[1]};
    if (top.distance < sqPointSegDist(p, a, b) && top.distance < sqPointSegDist(p, c, d) &&
        noIntersections(b, p, edges) && noIntersections(c, p, edges))
      return top.id;
  }
  return std::nullopt;
}

}  // namespace volcore::ConcaveMan
