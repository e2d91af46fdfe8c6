// The records of the Z slicer: points welded by a key built from their
// coordinates, undirected segments between two welded points, and polygons
// nested into outlines with their holes. Everything is held by shared
// pointer; references back up the structure (a point's neighbours, a
// polygon's parent) are weak, so nothing keeps itself alive.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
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

struct SlicerPoint : Point, std::enable_shared_from_this<SlicerPoint> {
  SlicerPoint(double x, double y, double z);
  // With its key already written (SlicerPointKey of the same coordinates).
  SlicerPoint(const Point& point, std::string key);

  // trunc(x·100000), trunc(y·100000), trunc(z·100000) in decimal, concatenated
  // without separator: points with equal keys are one point for the slicer.
  std::string key;
  // Segments ending here, only while duplicates are removed.
  std::vector<std::shared_ptr<SlicerLine>> lines;
  // The other end of every segment at this point, one entry per segment.
  std::vector<std::weak_ptr<SlicerPoint>> neighbours;
  bool visited = false;

  double distToSq2D(const SlicerPoint& other) const;
  // Drops the first entry of `lines` that is this very segment object.
  void RemoveLineFromGroup(const SlicerLine* line);
};

// The key text of a point; callers guarantee that each coordinate times
// 100000 fits in 64 bits. The first form writes it into `text`, which holds
// kSlicerKeyCapacity characters, and returns its length.
inline constexpr size_t kSlicerKeyCapacity = 64;
size_t WriteSlicerPointKey(double x, double y, double z, char* text);
std::string SlicerPointKey(double x, double y, double z);

// A segment without direction: `start` is the end with the smaller key.
struct SlicerLine {
  SlicerLine(std::shared_ptr<SlicerPoint> a, std::shared_ptr<SlicerPoint> b, bool inPlane);

  std::shared_ptr<SlicerPoint> start;
  std::shared_ptr<SlicerPoint> end;
  std::string key;
  bool inPlane = false;
  bool removed = false;

  // |d1 × d2| < 0.0001 for the two segments' (x, y) directions, unnormalised.
  bool IsCollinear(const SlicerLine& other) const;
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
  // Every point of `other` is inside (so a polygon without points is inside every polygon).
  bool IsInside(const SlicerPolygon& other) const;
  // |½ Σ (x_k − x_(k−1)) (y_k + y_(k−1))|; 0 below three points.
  double NestingArea() const;
  // Clockwise at its lowest point (smallest y, then largest x); false below three points.
  bool IsClockwise() const;
  void Reverse();
};

using SlicerPolygons = std::vector<std::shared_ptr<SlicerPolygon>>;

}  // namespace flatkit
