// A spatial index over the boxes of the contours of one layer, for finding
// the container of a point: the first contour after a given one, in the
// order of the contours, whose outline holds the point. The index only
// narrows the contours to test; the outline test itself is the caller's.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace Tarvo3D::Libraries::Math {

// The points a contour's outline test can accept lie within
// minX <= x <= maxX and minY <= y <= maxY; an empty box (min above max)
// accepts none. A contour that is not bounded is tested at every point.
struct ContourBox {
  double minX;
  double maxX;
  double minY;
  double maxY;
  bool bounded;

  bool MayHold(double x, double y) const { return !bounded || (x >= minX && x <= maxX && y >= minY && y <= maxY); }
};

// A uniform grid over the bounded boxes, about one cell per contour, each
// cell listing the contours whose box meets it in increasing order. A box
// that spans many cells, and an unbounded contour, is listed once among the
// wide contours instead, which every query looks at; so are all contours of
// a soup too small for a grid to pay.
class ContourBoxIndex {
 public:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  explicit ContourBoxIndex(std::vector<ContourBox> boxes);

  // The first contour j > after, in increasing j, whose box may hold (x, y)
  // and for which holds(j) is true; kNone when there is none. holds is
  // called only for such j, in increasing order, up to the first true.
  template <class Holds>
  size_t FirstAfter(size_t after, double x, double y, Holds holds) const {
    auto [cell, cellEnd] = cellList(x, y);
    cell = std::upper_bound(cell, cellEnd, after, [](size_t a, uint32_t j) { return a < j; });
    const uint32_t* wideEnd = wide_.data() + wide_.size();
    const uint32_t* wide = std::upper_bound(wide_.data(), wideEnd, after, [](size_t a, uint32_t j) { return a < j; });
    // Both lists are increasing: walk them merged.
    while (cell != cellEnd || wide != wideEnd) {
      const bool fromCell = wide == wideEnd || (cell != cellEnd && *cell < *wide);
      const uint32_t j = fromCell ? *cell++ : *wide++;
      if (boxes_[j].MayHold(x, y) && holds(size_t{j})) return j;
    }
    return kNone;
  }

 private:
  // The entries of the cell that holds (x, y); none when the point lies
  // outside the grid, or is not a number, where no listed box can hold it.
  std::pair<const uint32_t*, const uint32_t*> cellList(double x, double y) const;
  // The column (or row) of a coordinate inside the grid, clamped to it.
  static size_t slot(double v, double min, double perUnit, size_t count);

  std::vector<ContourBox> boxes_;
  double minX_ = 0.0, maxX_ = 0.0, minY_ = 0.0, maxY_ = 0.0;
  double columnsPerUnit_ = 0.0, rowsPerUnit_ = 0.0;
  size_t columns_ = 0, rows_ = 0;
  std::vector<uint32_t> cellStarts_;  // one more than the cells: offsets into cellEntries_
  std::vector<uint32_t> cellEntries_;
  std::vector<uint32_t> wide_;
};

}  // namespace Tarvo3D::Libraries::Math
