// Gyroid infill: the lines along which the gyroid surface crosses one height
// inside one period of the surface (unit coordinates), and the tiling of such
// lines over a grid of cells with the joining of lines whose ends meet.
//
// Both computations are fixed by 32-bit float arithmetic in a set order, so
// the same inputs give the same points bit for bit on every run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "slicing/SlicerGeometry.h"

namespace flatkit {

// flatkit's own polyline: points held by shared pointer and an open flag. The
// gyroid lines are all open; only open lines take part in joining.
template <class P>
struct TPolygon {
  std::vector<P> points;
  bool open = false;
};

namespace InfillGyroid {

// One sample point of a gyroid slice.
struct SparseRepresentation {
  float x = 0;  // column / resolution
  float y = 0;  // row / resolution
  // 1: crossing along a row, 2: along a column, 3: both; 0 for a merged point.
  int32_t val = 0;
  // Chebyshev distance of the sample from the grid centre in grid steps; 0 for
  // a merged point.
  float dist = 0;
};
using SamplePtr = std::shared_ptr<SparseRepresentation>;

// Sort order of the sample points: farther from the centre first, then larger
// y, then larger x (exact float comparisons).
bool compareSparseRepresentation(const SamplePtr& a, const SamplePtr& b);

// The gyroid lines at height z (in periods) on a grid of `resolution` steps per
// period.
class Slice {
 public:
  // Larger grids are refused: (n + 1)² samples and the chaining of their
  // crossings would hold the JS thread for seconds.
  static constexpr uint64_t kMaxResolution = 4096;

  Slice(float z, uint64_t resolution);

  // Whether the surface can be sampled at height z: its phase 2π·z is a
  // finite float (NaN, ±∞ and heights beyond about 5·10^37 give no sample).
  static bool HeightUsable(float z);

  // Samples the gyroid, marks the crossings, orders and chains them into
  // polylines and smooths those. False when the height is not usable, the
  // resolution is above the limit or memory runs out.
  bool execute();

  const std::vector<std::vector<SamplePtr>>& polygons() const { return polylines_; }
  // Crossing marks per grid point, one list per grid row.
  const std::vector<std::vector<int32_t>>& edges() const { return marks_; }
  // "lr" or "td": the axis along which the chaining halves distances.
  const std::string& dir() const { return direction_; }

 private:
  void markCrossings(const std::vector<float>& samples);
  std::vector<SamplePtr> samplePoints() const;
  void chain(std::vector<SamplePtr> sorted);

  std::vector<std::vector<SamplePtr>> polylines_;
  std::vector<std::vector<int32_t>> marks_;
  std::string direction_;
  float z_;
  uint64_t resolution_;
  int32_t markCount_ = 0;
};

// Rewrites a polyline of three or more points, replacing each run of points
// that `close` links by the midpoint of the run's first and last point; the
// first and last points are kept. Shorter polylines come back unchanged.
using CloseTest = std::function<bool(const SparseRepresentation&, const SparseRepresentation&)>;
std::vector<SamplePtr> mergeRuns(const std::vector<SamplePtr>& polyline, const CloseTest& close);

// Unit polylines (x, y alternating) scaled to a cell, repeated over the cells
// 0..nx × 0..ny moved by an offset, and joined where their ends meet.
class ConnectOpenPolys {
 public:
  using Polyline = TPolygon<std::shared_ptr<Point>>;
  // Ends at most this far apart (the float 0.1 read as a double) are joined.
  static constexpr double kJoinTolerance = static_cast<double>(0.1f);
  // More lines than this are refused: they are made and joined on the JS
  // thread.
  static constexpr uint64_t kMaxLines = 1000000;

  // The unused value is accepted for the caller's argument list and not kept.
  ConnectOpenPolys(const std::vector<std::vector<float>>& input, float cell, uint32_t nx, uint32_t ny, uint32_t unused,
                   float offsetX, float offsetY);

  // Builds the tiled polylines and joins them. False above kMaxLines lines or
  // when memory runs out.
  bool execute();
  // Joins polylines whose ends lie within the tolerance, always taking the
  // first joinable pair of slots in slot order; emptied slots stay empty.
  bool connectOpenPolygons();

  // One slot per polyline made; a slot emptied by a join holds null.
  const std::vector<std::shared_ptr<Polyline>>& polygons() const { return polylines_; }

 private:
  std::vector<std::shared_ptr<Polyline>> polylines_;
  const std::vector<std::vector<float>>& input_;
  float cell_;
  uint32_t nx_;
  uint32_t ny_;
  float offsetX_;
  float offsetY_;
};

}  // namespace InfillGyroid
}  // namespace flatkit
