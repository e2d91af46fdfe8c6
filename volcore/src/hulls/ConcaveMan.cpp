// The concave outline: the convex hull as a circular list of edges, each
// edge in queue order bent in through the point findCandidate picks, the two
// halves queued again in its place.
#include "hulls/ConcaveMan.h"

#include <algorithm>
#include <deque>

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

// The elements of one run, linked by address (a deque never moves them).
class CircularList {
 public:
  // A new element holding p after `previous`, or alone in the circle.
  CircularElement* insertAfter(CircularElement* previous, const MVec2f& p) {
    CircularElement& element = elements_.emplace_back();
    element.node.point = p;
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
  std::deque<CircularElement> elements_;
};

}  // namespace

std::vector<MVec2f> concaveman(const std::vector<MVec2f>& points, const std::vector<int32_t>& hull, float concavity,
                               float lengthThreshold) {
  std::vector<MVec2f> outline;
  if (hull.size() == points.size()) {
    for (int32_t index : hull) outline.push_back(points[index]);
    return outline;
  }

  // Scattered points fill about one inner node per four entries.
  PointTree remaining;
  remaining.reserveBlocks(points.size() / 4);
  for (const MVec2f& p : points) remaining.insert(p, pointBox(p));

  CircularList list;
  std::deque<CircularElement*> queue;
  CircularElement* lastHull = nullptr;
  for (int32_t index : hull) {
    const MVec2f& p = points[index];
    remaining.erase(p, pointBox(p));
    lastHull = list.insertAfter(lastHull, p);
    queue.push_back(lastHull);
  }

  EdgeTree edges;
  for (CircularElement* element : queue) {
    setEdgeBox(*element);
    edges.insert(element, element->node.edgeBox);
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
    bool found = false;
    const MVec2f p =
        findCandidate(remaining, edge->prev->node.point, a, b, edge->next->next->node.point, maxSqLen, edges, found);
    if (!found || !(std::min(squaredDistance(p, b), squaredDistance(p, a)) <= maxSqLen)) continue;

    queue.push_back(edge);
    CircularElement* bent = list.insertAfter(edge, p);
    queue.push_back(bent);
    remaining.erase(p, pointBox(p));
    edges.erase(edge, edge->node.edgeBox);
    setEdgeBox(*edge);
    setEdgeBox(*bent);
    edges.insert(edge, edge->node.edgeBox);
    edges.insert(bent, bent->node.edgeBox);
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
