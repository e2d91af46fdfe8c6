// The records of the Z slicer: points welded by a key built from their
// coordinates, undirected segments between two welded points, and polygons
// nested into outlines with their holes. Everything is held by shared
// pointer; references back up the structure (a point's neighbours, a
// polygon's parent) are weak, so nothing keeps itself alive.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace flatkit {

// Coordinates are model units (millimetres); the slicer scales them by this
// factor, truncating toward zero, for its keys and for the clipping library.
inline constexpr double kSlicerScale = 100000.0;

struct Point {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;

  // The point where the segment from here to `other` meets the height z; the
  // two points lie on opposite sides of z.
  Point IntersectZ(const Point& other, double atZ) const;
};

struct SlicerLine;

// The identity of a point for the slicer, held in place: the integers
// trunc(x·100000), trunc(y·100000) and trunc(z·100000) (64-bit). Beside them
// it keeps their decimal texts concatenated without separator, which give the
// order of keys; points whose texts run together ("1234567" "12345678" and
// "12345671" "2345678") have equal texts but stay apart. Callers guarantee
// that each scaled coordinate fits in 64 bits.
class SlicerKey {
 public:
  SlicerKey(double x, double y, double z);

  std::string_view view() const { return {text_, size_}; }
  size_t Hash() const;
  friend bool operator==(const SlicerKey& a, const SlicerKey& b) { return a.scaled_ == b.scaled_; }
  friend bool operator==(const SlicerKey& a, std::string_view b) { return a.view() == b; }
  // The byte-wise order of the texts, then (for equal texts) of the integers.
  friend std::strong_ordering operator<=>(const SlicerKey& a, const SlicerKey& b) {
    if (const auto order = a.view() <=> b.view(); order != 0) return order;
    return a.scaled_ <=> b.scaled_;
  }
  friend std::ostream& operator<<(std::ostream& out, const SlicerKey& key) { return out << key.view(); }

 private:
  std::array<int64_t, 3> scaled_;
  // Three 64-bit integers in decimal, at most 20 characters each.
  char text_[61];
  uint8_t size_ = 0;
};

// The key text of a point.
std::string SlicerPointKey(double x, double y, double z);

// Hash and equality of keys held by pointer, for maps keyed by the keys of
// points they hold.
struct SlicerKeyHash {
  size_t operator()(const SlicerKey* key) const { return key->Hash(); }
};
struct SlicerKeyEqual {
  bool operator()(const SlicerKey* a, const SlicerKey* b) const { return *a == *b; }
};

// Its lists take their memory from the allocator given (the slice's arena
// when made by a slice).
struct SlicerPoint : Point, std::enable_shared_from_this<SlicerPoint> {
  using allocator_type = std::pmr::polymorphic_allocator<>;

  SlicerPoint(double x, double y, double z, const allocator_type& allocator = {});
  // With the key of the same coordinates.
  SlicerPoint(const Point& point, const SlicerKey& key, const allocator_type& allocator = {});

  // Points with equal keys are one point for the slicer.
  SlicerKey key;
  // Segments ending here, only while duplicates are removed.
  std::pmr::vector<std::shared_ptr<SlicerLine>> lines;
  // The other end of every segment at this point, one entry per segment.
  std::pmr::vector<std::weak_ptr<SlicerPoint>> neighbours;
  bool visited = false;

  double distToSq2D(const SlicerPoint& other) const;
  // Drops the first entry of `lines` that is this very segment object.
  void RemoveLineFromGroup(const SlicerLine* line);
};

// A segment without direction: `start` is the end with the smaller key. Its
// key is start.key + ";" + end.key, compared without being built.
struct SlicerLine {
  SlicerLine(std::shared_ptr<SlicerPoint> a, std::shared_ptr<SlicerPoint> b, bool inPlane);

  std::shared_ptr<SlicerPoint> start;
  std::shared_ptr<SlicerPoint> end;
  bool inPlane = false;
  // An in-plane edge given by a triangle below the plane rather than above.
  bool fromBelow = false;
  bool removed = false;
  // The way the outline runs along the segment, read from its face (the
  // inside on the left): +1 from start to end, -1 from end to start, 0 unknown.
  int8_t orientation = 0;

  // The sine of the angle between the two segments' (x, y) directions is
  // below 0.0001 (either way round); a segment without length is collinear
  // with nothing.
  bool IsCollinear(const SlicerLine& other) const;
  // Sets `orientation` from a vector along which the outline runs.
  void Orient(double alongX, double alongY);
  // The end where the outline leaves the segment, or nullptr when unknown.
  const SlicerPoint* Head() const;

  std::string Key() const;
  bool SameKey(const SlicerLine& other) const { return start->key == other.start->key && end->key == other.end->key; }
  // The byte-wise order of the two keys' texts; equal texts of different
  // segments in the order of their ends' keys.
  static std::strong_ordering CompareKeys(const SlicerLine& a, const SlicerLine& b);
};

struct SlicerPolygon : std::enable_shared_from_this<SlicerPolygon> {
  std::vector<std::shared_ptr<SlicerPoint>> points;
  bool open = false;
  // Height of the polygon; -1 when unset (the points then carry it).
  double z = -1.0;
  std::vector<std::shared_ptr<SlicerPolygon>> inner;
  uint32_t depth = 0;
  std::weak_ptr<SlicerPolygon> parent;

  double GetZ(size_t i) const;
  void AddInner(const std::shared_ptr<SlicerPolygon>& child);
  // Even-odd crossing test.
  bool IsInside(const Point& point) const;
  // `other` lies inside or touches the outline from inside: each of its
  // points is inside or within `touching` of the outline, and one of its
  // points or edge midpoints is inside (a polygon without points is inside
  // every polygon). Contours of bodies that touch, faceted differently or
  // turned, cross each other by up to a facet's sagitta.
  bool IsInside(const SlicerPolygon& other, double touching) const;
  // Some edge of the outline passes within `distance` of the point.
  bool IsNearOutline(const Point& point, double distance) const;
  // |½ Σ (x_k − x_(k−1)) (y_k + y_(k−1))|; 0 below three points.
  double NestingArea() const;
  // Clockwise at its lowest point (smallest y, then largest x); false below three points.
  bool IsClockwise() const;
  void Reverse();
};

using SlicerPolygons = std::vector<std::shared_ptr<SlicerPolygon>>;

}  // namespace flatkit
