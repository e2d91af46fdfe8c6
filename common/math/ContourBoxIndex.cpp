#include "math/ContourBoxIndex.h"

#include <cmath>
#include <limits>

namespace Tarvo3D::Libraries::Math {

namespace {

// A box over more cells than this is listed among the wide contours, so that
// a few large contours (an outline around many small ones) cost one entry
// each rather than one per cell, and the entries stay within a small
// multiple of the contours.
constexpr size_t kMaxCellsPerBox = 16;

// Fewer gridded boxes than this are all listed among the wide contours: for
// the few contours of most soups, testing every box costs less than a grid.
constexpr size_t kLeastGridded = 32;

bool isEmpty(const ContourBox& box) { return !(box.minX <= box.maxX && box.minY <= box.maxY); }

bool mayHoldAny(const ContourBox& box) { return !box.bounded || !isEmpty(box); }

// A bounded box with a coordinate that is no finite number has no cells; it
// is listed among the wide contours.
bool isGridded(const ContourBox& box) {
  return box.bounded && !isEmpty(box) && std::isfinite(box.minX) && std::isfinite(box.maxX) &&
         std::isfinite(box.minY) && std::isfinite(box.maxY);
}

// How many slots of a grid side, from the count wanted: at most `most`, at
// least one, also for a count that is not a number.
size_t slotCount(double wanted, size_t most) {
  if (!(wanted >= 1.0)) return 1;
  return wanted >= static_cast<double>(most) ? most : static_cast<size_t>(wanted);
}

}  // namespace

ContourBoxIndex::ContourBoxIndex(std::vector<ContourBox> boxes) : boxes_(std::move(boxes)) {
  const size_t gridded = static_cast<size_t>(std::count_if(boxes_.begin(), boxes_.end(), isGridded));
  if (gridded < kLeastGridded) {
    for (size_t j = 0; j < boxes_.size(); ++j) {
      if (mayHoldAny(boxes_[j])) wide_.push_back(static_cast<uint32_t>(j));
    }
    return;
  }
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  minX_ = minY_ = kInfinity;
  maxX_ = maxY_ = -kInfinity;
  for (const ContourBox& box : boxes_) {
    if (!isGridded(box)) continue;
    minX_ = std::min(minX_, box.minX);
    maxX_ = std::max(maxX_, box.maxX);
    minY_ = std::min(minY_, box.minY);
    maxY_ = std::max(maxY_, box.maxY);
  }
  // About one cell per gridded box, the cells as square as the extent allows.
  const double width = maxX_ - minX_;
  const double height = maxY_ - minY_;
  const double cells = static_cast<double>(gridded);
  columns_ = width > 0.0 ? slotCount(height > 0.0 ? std::sqrt(cells * width / height) : cells, gridded) : 1;
  rows_ = height > 0.0 ? slotCount(cells / static_cast<double>(columns_), gridded) : 1;
  columnsPerUnit_ = width > 0.0 ? static_cast<double>(columns_) / width : 0.0;
  rowsPerUnit_ = height > 0.0 ? static_cast<double>(rows_) / height : 0.0;

  // Counts, then offsets, then the entries in increasing contour order.
  struct Span {
    size_t column0, column1, row0, row1;
  };
  const Span noCells{1, 0, 1, 0};
  std::vector<Span> spans(boxes_.size(), noCells);
  cellStarts_.assign(columns_ * rows_ + 1, 0);
  const auto forEachCell = [this](const Span& span, auto visit) {
    for (size_t row = span.row0; row <= span.row1; ++row) {
      for (size_t column = span.column0; column <= span.column1; ++column) visit(row * columns_ + column);
    }
  };
  for (size_t j = 0; j < boxes_.size(); ++j) {
    const ContourBox& box = boxes_[j];
    if (!isGridded(box)) {
      if (mayHoldAny(box)) wide_.push_back(static_cast<uint32_t>(j));
      continue;
    }
    Span& span = spans[j];
    span = {slot(box.minX, minX_, columnsPerUnit_, columns_), slot(box.maxX, minX_, columnsPerUnit_, columns_),
            slot(box.minY, minY_, rowsPerUnit_, rows_), slot(box.maxY, minY_, rowsPerUnit_, rows_)};
    if ((span.column1 - span.column0 + 1) * (span.row1 - span.row0 + 1) > kMaxCellsPerBox) {
      wide_.push_back(static_cast<uint32_t>(j));
      span = noCells;
      continue;
    }
    forEachCell(span, [this](size_t cell) { ++cellStarts_[cell + 1]; });
  }
  for (size_t cell = 0; cell + 1 < cellStarts_.size(); ++cell) cellStarts_[cell + 1] += cellStarts_[cell];
  cellEntries_.resize(cellStarts_.back());
  std::vector<uint32_t> filled(cellStarts_.begin(), cellStarts_.end() - 1);
  for (size_t j = 0; j < boxes_.size(); ++j) {
    forEachCell(spans[j], [&](size_t cell) { cellEntries_[filled[cell]++] = static_cast<uint32_t>(j); });
  }
}

size_t ContourBoxIndex::slot(double v, double min, double perUnit, size_t count) {
  const double offset = (v - min) * perUnit;
  if (!(offset > 0.0)) return 0;
  return offset >= static_cast<double>(count - 1) ? count - 1 : static_cast<size_t>(offset);
}

std::pair<const uint32_t*, const uint32_t*> ContourBoxIndex::cellList(double x, double y) const {
  if (columns_ == 0 || !(x >= minX_ && x <= maxX_ && y >= minY_ && y <= maxY_)) return {nullptr, nullptr};
  const size_t cell = slot(y, minY_, rowsPerUnit_, rows_) * columns_ + slot(x, minX_, columnsPerUnit_, columns_);
  return {cellEntries_.data() + cellStarts_[cell], cellEntries_.data() + cellStarts_[cell + 1]};
}

}  // namespace Tarvo3D::Libraries::Math
