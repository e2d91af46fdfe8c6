#include <cmath>

#include "hulls/Hull2DSolver.h"
#include "parallel/ScratchArray.h"

namespace volcore {

namespace {

// The first point of the subset at the greatest distance from the line
// through a and b: a later point replaces it only when strictly farther.
// In double, as the side tests.
const MVec2f* farthestFromLine(std::span<const MVec2f* const> subset, const MVec2f& a, const MVec2f& b) {
  const double dx = double{b.x} - a.x, dy = double{b.y} - a.y;
  const double length = std::sqrt(dx * dx + dy * dy);
  const MVec2f* farthest = subset.front();
  double farthestDistance = 0;
  for (size_t k = 0; k < subset.size(); ++k) {
    const MVec2f& q = *subset[k];
    const double distance = std::fabs((double{a.y} - q.y) * dx - (double{a.x} - q.x) * dy) / length;
    if (k == 0 || distance > farthestDistance) {
      farthest = &q;
      farthestDistance = distance;
    }
  }
  return farthest;
}

}  // namespace

template <typename T>
void Hull2DSolver<T>::quickHull(const Subset& subset, const Point& a, const Point& b,
                                std::vector<int32_t>& indices) const {
  if (subset.empty()) return;
  const Point& c = *farthestFromLine(subset, a, b);
  // The points left of a -> c, then those left of c -> b, each in subset
  // order, in one array as large as the subset (fresh pages are only taken
  // where written).
  ScratchArray<const Point*> outside(subset.size());
  const auto collectLeftOf = [&](const Point& from, const Point& to) {
    size_t count = 0;
    for (const Point* q : subset)
      if (side(from, to, *q) > 0) outside[count++] = q;
    return Subset(outside.data(), count);
  };
  quickHull(collectLeftOf(a, c), a, c, indices);
  indices.push_back(indexOf(c));
  quickHull(collectLeftOf(c, b), c, b, indices);
}

template void Hull2DSolver<float>::quickHull(const Subset&, const Point&, const Point&, std::vector<int32_t>&) const;

}  // namespace volcore
