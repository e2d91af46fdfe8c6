/*
 * Implements the slicer's geometry records: welding keys, segments, and polygon tests. A SlicerKey
 * keeps three truncated, scaled integers for equality and hashing, and their decimal text for
 * ordering. Each SlicerLine puts its smaller-keyed end first, and CompareKeys orders lines as
 * their joined key texts would sort, without building those texts. Polygon tests work in (x, y)
 * only: even-odd containment, containment with a touching tolerance, area and winding.
 */
#include "slicing/SlicerGeometry.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

namespace flatkit {

Point Point::IntersectZ(const Point& other, double atZ) const {
  // t is the fraction of the way from here to `other`. For example, z = 0, other.z = 2 and atZ =
  // 0.5 give t = 1 − 1.5/2 = 0.25, so the result lies at z = 0.5.
  const double t = 1.0 - (other.z - atZ) / (other.z - z);
  return {x + t * (other.x - x), y + t * (other.y - y), z + t * (other.z - z)};
}

SlicerKey::SlicerKey(double x, double y, double z)
    : scaled_{static_cast<int64_t>(x * kSlicerScale), static_cast<int64_t>(y * kSlicerScale),
              static_cast<int64_t>(z * kSlicerScale)} {
  // The three decimal texts are written back to back. For example, (1.5, −0.25, 0) scales to
  // 150000, −25000, 0 and gives the text "150000-250000".
  char* end = text_;
  for (const int64_t coordinate : scaled_) end = std::to_chars(end, text_ + sizeof text_, coordinate).ptr;
  size_ = static_cast<uint8_t>(end - text_);
}

std::string SlicerPointKey(double x, double y, double z) { return std::string(SlicerKey(x, y, z).view()); }

// Hashes the integers, not the text, so it agrees with operator==, which also compares the
// integers.
size_t SlicerKey::Hash() const {
  uint64_t hash = 0;
  for (const int64_t coordinate : scaled_) {
    hash = (hash ^ static_cast<uint64_t>(coordinate)) * 0x9E3779B97F4A7C15ull;
    // Folding the high bits down after each multiply lets the order of the coordinates change the
    // hash.
    hash ^= hash >> 29;
  }
  return static_cast<size_t>(hash);
}

SlicerPoint::SlicerPoint(double x, double y, double z, const allocator_type& allocator)
    : Point{x, y, z}, key(x, y, z), lines(allocator), neighbours(allocator) {}

SlicerPoint::SlicerPoint(const Point& point, const SlicerKey& key, const allocator_type& allocator)
    : Point(point), key(key), lines(allocator), neighbours(allocator) {}

double SlicerPoint::distToSq2D(const SlicerPoint& other) const {
  const double dx = x - other.x;
  const double dy = y - other.y;
  return dx * dx + dy * dy;
}

// Matches by object identity, so a different segment with an equal key stays in the list.
void SlicerPoint::RemoveLineFromGroup(const SlicerLine* line) {
  const auto found = std::find_if(lines.begin(), lines.end(), [line](const auto& held) { return held.get() == line; });
  if (found != lines.end()) lines.erase(found);
}

SlicerLine::SlicerLine(std::shared_ptr<SlicerPoint> a, std::shared_ptr<SlicerPoint> b, bool inPlane)
    : inPlane(inPlane) {
  // Both triangles sharing an edge therefore give the same start and end, whichever way they
  // traverse it, which lets duplicates be found by key.
  if (b->key < a->key) std::swap(a, b);
  start = std::move(a);
  end = std::move(b);
}

std::string SlicerLine::Key() const {
  std::string key(start->key.view());
  key += ';';
  key += end->key.view();
  return key;
}

std::strong_ordering SlicerLine::CompareKeys(const SlicerLine& a, const SlicerLine& b) {
  const std::string_view first = a.start->key.view(), second = b.start->key.view();
  const size_t common = std::min(first.size(), second.size());
  if (const auto order = first.substr(0, common) <=> second.substr(0, common); order != 0) return order;
  // Where one start key goes on, the other key has its ";", which sorts
  // after the digits and "-" of a key.
  if (first.size() != second.size()) {
    // For example, with start texts "12" and "123", the shorter key continues with ";" where the
    // other continues with "3", so the shorter one sorts after.
    return first.size() < second.size() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (const auto order = a.end->key.view() <=> b.end->key.view(); order != 0) return order;
  // Equal texts of different points.
  if (const auto order = a.start->key <=> b.start->key; order != 0) return order;
  return a.end->key <=> b.end->key;
}

bool SlicerLine::IsCollinear(const SlicerLine& other) const {
  const double d1x = end->x - start->x;
  const double d1y = end->y - start->y;
  const double d2x = other.end->x - other.start->x;
  const double d2y = other.end->y - other.start->y;
  // sin² of the angle against 0.0001², so that the test holds at any scale.
  const double cross = d1x * d2y - d1y * d2x;
  return cross * cross < 1e-8 * (d1x * d1x + d1y * d1y) * (d2x * d2x + d2y * d2y);
}

void SlicerLine::Orient(double alongX, double alongY) {
  const double along = (end->x - start->x) * alongX + (end->y - start->y) * alongY;
  // Takes the sign of the dot product. A direction perpendicular to the segment leaves the
  // orientation at 0.
  orientation = static_cast<int8_t>((along > 0.0) - (along < 0.0));
}

const SlicerPoint* SlicerLine::Head() const {
  if (orientation == 0) return nullptr;
  return orientation > 0 ? end.get() : start.get();
}

double SlicerPolygon::GetZ(size_t i) const {
  // A polygon height of zero or more applies to every point. An unset height falls back to the
  // point's own z, and an index past the end returns the polygon's z.
  if (z >= 0.0) return z;
  return i < points.size() ? points[i]->z : z;
}

void SlicerPolygon::AddInner(const std::shared_ptr<SlicerPolygon>& child) {
  // The parent is held weakly, so a parent and its holes do not keep each other alive.
  child->parent = weak_from_this();
  inner.push_back(child);
}

bool SlicerPolygon::IsInside(const Point& point) const {
  const size_t n = points.size();
  bool inside = false;
  for (size_t i = 0; i < n; ++i) {
    const Point& a = *points[i];
    const Point& b = *points[(i + 1) % n];
    // Only edges that straddle point.y count. The half-open test counts a vertex at that height
    // once, and it skips horizontal edges, so the division below never sees b.y == a.y.
    if ((a.y >= point.y) == (b.y >= point.y)) continue;
    const double crossingX = a.x + (b.x - a.x) * (point.y - a.y) / (b.y - a.y);
    if (crossingX >= point.x) inside = !inside;
  }
  return inside;
}

bool SlicerPolygon::IsInside(const SlicerPolygon& other, double touching) const {
  bool partInside = false;
  for (const auto& p : other.points) {
    if (IsInside(*p)) {
      partInside = true;
    } else if (!IsNearOutline(*p, touching)) {
      return false;
    }
  }
  const size_t n = other.points.size();
  // When every point sat on the outline rather than inside it, an edge midpoint decides. For
  // example, a copy of this very polygon has all its points on the outline.
  for (size_t i = 0; i < n && !partInside; ++i) {
    const Point& a = *other.points[i];
    const Point& b = *other.points[(i + 1) % n];
    partInside = IsInside(Point{0.5 * (a.x + b.x), 0.5 * (a.y + b.y), a.z});
  }
  return partInside || n == 0;
}

bool SlicerPolygon::IsNearOutline(const Point& point, double distance) const {
  const size_t n = points.size();
  for (size_t i = 0; i < n; ++i) {
    const Point& a = *points[i];
    const Point& b = *points[(i + 1) % n];
    const double ex = b.x - a.x, ey = b.y - a.y;
    const double length = ex * ex + ey * ey;
    // The nearest point of the edge, at t along it.
    const double t = length > 0.0 ? std::clamp(((point.x - a.x) * ex + (point.y - a.y) * ey) / length, 0.0, 1.0) : 0.0;
    const double dx = point.x - (a.x + t * ex), dy = point.y - (a.y + t * ey);
    if (dx * dx + dy * dy <= distance * distance) return true;
  }
  return false;
}

double SlicerPolygon::NestingArea() const {
  const size_t n = points.size();
  if (n < 3) return 0.0;
  double sum = 0.0;
  for (size_t k = 1; k <= n; ++k) {
    const Point& current = *points[k % n];
    const Point& previous = *points[k - 1];
    // Trapezoid terms. For example, the square (0,0), (1,0), (1,1), (0,1) sums to −2, giving an
    // area of 1.
    sum += (current.x - previous.x) * (current.y + previous.y);
  }
  return std::fabs(0.5 * sum);
}

bool SlicerPolygon::IsClockwise() const {
  const size_t n = points.size();
  if (n < 3) return false;
  size_t lowest = 0;
  for (size_t i = 1; i < n; ++i) {
    const Point& p = *points[i];
    const Point& v = *points[lowest];
    if (p.y < v.y || (p.y == v.y && p.x > v.x)) lowest = i;
  }
  const Point& v = *points[lowest];
  const Point& previous = *points[(lowest + n - 1) % n];
  const Point& next = *points[(lowest + 1) % n];
  // The lowest point is a convex corner, so this cross product's sign gives the winding. For
  // example, the square (0,0), (1,0), (1,1), (0,1) picks (1,0) as lowest, gets c = 1 and returns
  // false.
  const double c = (next.x - v.x) * (previous.y - v.y) - (next.y - v.y) * (previous.x - v.x);
  return c < 0.0;
}

void SlicerPolygon::Reverse() { std::reverse(points.begin(), points.end()); }

}  // namespace flatkit
