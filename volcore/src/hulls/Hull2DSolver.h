// Convex hull of a list of 2D points by quickhull, over float points (the
// solver's precision T, built for float, over the points of MVec2f). The side
// and distance tests are computed in double from the float points: there the
// products of coordinate differences neither overflow nor lose their sign,
// so the hull is right up to the ends of the float range. The
// hull comes back as indices into the list: it starts at the leftmost point
// (smallest x, then smallest y), runs left to right along the upper chain to
// the rightmost point (largest x, then largest y) and back along the lower
// chain, so it turns clockwise with the y axis up. Repeated points and points
// on an edge are dropped, and a list whose points all coincide gives that
// point twice. Of several equal candidates (extreme points, farthest points)
// the first one in list order wins: so a point in the middle of an edge that
// is parallel to the chord being split stays when it comes first.
#pragma once

#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

#include "T3D/MVec2f.h"

namespace volcore {

template <typename T>
class Hull2DSolver {
  static_assert(std::is_same_v<T, float>, "the hull runs on float points");

 public:
  using Point = MVec2f;
  // Points of the solver's list, referenced, never copied.
  using Subset = std::span<const Point* const>;

  // The list is borrowed: it must outlive the solver and stay unchanged.
  explicit Hull2DSolver(const std::vector<Point>& points) : points_(points) {}

  // The hull of the whole list, as described above. The passes over the
  // whole list and the hulls of its two sides run on parallel threads; the
  // result is that of the sequential passes.
  std::vector<int32_t> hullIndices() const;

  // `subset` holds points strictly left of the directed line from a to b.
  // Appends to `indices`, in hull order from a towards b, the hull corners
  // among them; a and b themselves are not appended.
  void quickHull(const Subset& subset, const Point& a, const Point& b, std::vector<int32_t>& indices) const;

  // > 0 when q lies strictly left of the directed line from a to b, < 0 when
  // strictly right; in double (in float, spans past about 1.8e19 overflow
  // and infinity minus infinity drops the point from both sides).
  static double side(const Point& a, const Point& b, const Point& q) {
    return (double{b.x} - a.x) * (double{q.y} - a.y) - (double{b.y} - a.y) * (double{q.x} - a.x);
  }

 private:
  struct Sides;
  // The two sides of the line through the extremes, each chunk of the list
  // on its own thread.
  Sides splitSides(const Point& leftmost, const Point& rightmost, unsigned chunkCount) const;

  int32_t indexOf(const Point& point) const { return static_cast<int32_t>(&point - points_.data()); }

  const std::vector<Point>& points_;
};

}  // namespace volcore
