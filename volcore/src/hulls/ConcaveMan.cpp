// The concave outline: the convex hull as a circular list of edges, each
// edge in queue order bent in through the point findCandidate picks, the two
// halves queued again in its place.
#include "hulls/ConcaveMan.h"

#include <algorithm>
#include <deque>
#include <stdexcept>

#include "hulls/ConcaveManOutline.h"

namespace volcore::ConcaveMan {

namespace {

PointTree::Box pointBox(const MVec2f& p) { return {p.x, p.y, p.x, p.y}; }

void setEdgeBox(CircularElement& element) {
  const MVec2f& a = element.node.point;
  const MVec2f& b = element.next->node.point;
  element.node.edgeBox = {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

float squaredDistance(const MVec2f& a, const MVec2f& b) {
  return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
}

// The elements of one run, linked by address: room for every element a run
// can make (one per hull position and one per input point) is taken up
// front, so they never move.
class CircularList {
 public:
  explicit CircularList(size_t most) { elements_.reserve(most); }

  // A new element holding p, as leaf `leaf` of the edge index, after
  // `previous`, or alone in the circle.
  CircularElement* insertAfter(CircularElement* previous, const MVec2f& p, uint32_t leaf) {
    if (elements_.size() == elements_.capacity()) throw std::logic_error("concave outline: more elements than points");
    CircularElement& element = elements_.emplace_back();
    element.node.point = p;
    element.leaf = leaf;
    if (previous == nullptr) {
      element.prev = element.next = &element;
    } else {
      element.prev = previous;
      element.next = previous->next;
      previous->next->prev = &element;
      previous->next = &element;
    }
    return &element;
  }

 private:
  std::vector<CircularElement> elements_;
};

}  // namespace

std::vector<MVec2f> concaveman(const std::vector<MVec2f>& points, const std::vector<int32_t>& hull, float concavity,
                               float lengthThreshold) {
  std::vector<MVec2f> outline;
  if (hull.size() == points.size()) {
    for (int32_t index : hull) outline.push_back(points[index]);
    return outline;
  }

  PointTree remaining(points, true);
  // Takes every remaining input point equal to p out.
  std::vector<uint32_t> equal;
  const auto takeOut = [&](const MVec2f& p) {
    equal.clear();
    remaining.everyOverlapping(pointBox(p), [&](uint32_t leaf) {
      if (points[leaf] == p) equal.push_back(leaf);
      return true;
    });
    for (uint32_t leaf : equal) remaining.clear(leaf);
  };

  std::vector<MVec2f> hullPoints;
  for (int32_t index : hull) hullPoints.push_back(points[index]);
  const auto hullCount = static_cast<uint32_t>(hullPoints.size());
  EdgeTree edges(remaining, points, hull);

  CircularList list(hull.size() + points.size());
  std::deque<CircularElement*> queue;
  CircularElement* lastHull = nullptr;
  for (uint32_t k = 0; k < hullCount; ++k) {
    takeOut(hullPoints[k]);
    lastHull = list.insertAfter(lastHull, hullPoints[k], edges.hullLeaves[k]);
    queue.push_back(lastHull);
  }
  for (CircularElement* element : queue) {
    setEdgeBox(*element);
    edges.place(*element);
  }

  const float sqConcavity = concavity * concavity;
  const float sqThreshold = lengthThreshold * lengthThreshold;
  while (!queue.empty()) {
    CircularElement* edge = queue.front();
    queue.pop_front();
    const MVec2f a = edge->node.point;
    const MVec2f b = edge->next->node.point;
    const float sqLen = squaredDistance(a, b);
    if (sqLen < sqThreshold) continue;
    const float maxSqLen = sqLen / sqConcavity;
    const std::optional<uint32_t> candidate =
        findCandidate(remaining, edge->prev->node.point, a, b, edge->next->next->node.point, maxSqLen, edges);
    if (!candidate) continue;
    const MVec2f p = points[*candidate];
    if (!(std::min(squaredDistance(p, b), squaredDistance(p, a)) <= maxSqLen)) continue;

    queue.push_back(edge);
    CircularElement* bent = list.insertAfter(edge, p, *candidate);
    queue.push_back(bent);
    takeOut(p);
    setEdgeBox(*edge);
    setEdgeBox(*bent);
    edges.place(*edge);
    edges.place(*bent);
  }

  outline.reserve(points.size());
  const CircularElement* element = lastHull;
  do {
    element = element->next;
    outline.push_back(element->node.point);
  } while (element != lastHull);
  return outline;
}

}  // namespace volcore::ConcaveMan
