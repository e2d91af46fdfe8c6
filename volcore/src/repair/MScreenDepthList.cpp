#include "repair/MScreenDepthList.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <numeric>
#include <utility>

#include "parallel/parallel_for_loop.h"

namespace volcore {

namespace {

using ProjectedFace = MScreenDepthList::ProjectedFace;
using DepthItem = MScreenDepthList::DepthItem;

// The grid axes of one projection and whether it hands the complement of a
// face's id to the raster set-up: projections 1 and 2 see the mesh in a
// left-handed frame (column, row, depth), which turns their windings round.
struct DepthListAxes {
  int column;
  int row;
  int depth;
  bool complementIds;
};

constexpr DepthListAxes kDepthListAxes[3] = {{0, 1, 2, false}, {2, 1, 0, true}, {0, 2, 1, true}};

// Grid coordinates beyond this are left out: differences of two of them
// times a row distance then stay within single precision, so no edge or
// depth step becomes infinity minus infinity.
constexpr float kDepthListMaxCoordinate = 0x1p60f;

// Pixels of one band of rows (16 rows of a 2048-pixel grid): a band's spans
// stay in a core's own cache while its rows are swept, and few faces reach
// over two bands.
constexpr int64_t kDepthListBandPixels = 1 << 15;

// Below this many faces, listing them by band takes less than starting the
// threads to do it.
constexpr int32_t kDepthListThreadedFaces = 16384;

// Above this many records covering one pixel, they are sorted afresh rather
// than by insertion.
constexpr size_t kDepthListInsertionSortLimit = 32;

// The most pixels along one side of the grid (the repair's grids have
// 2049): each thread sweeping a row keeps a table as wide as the grid.
constexpr int64_t kDepthListMaxSide = int64_t{1} << 20;

// The most bands of rows: the listing keeps a count per band and thread.
constexpr int64_t kDepthListMaxBands = int64_t{1} << 16;

// Pixels along one axis of the grid: the integer part of
// (offset + max) * scale + 1, 0 when that is below 1, -1 when it is not a
// number or passes kDepthListMaxSide.
int64_t depthListGridSize(const MBoundingBox3f& box, const MVec3f& offset, const MVec3f& scale, int axis) {
  const float size = (offset[axis] + box.max[axis]) * scale[axis] + 1.0f;
  if (!(size <= static_cast<float>(kDepthListMaxSide))) return -1;
  return size < 1.0f ? 0 : static_cast<int64_t>(size);
}

// The edge from corner `from` down to corner `to`. Its steps per row are
// left 0 where they overflow: such an edge is so nearly flat that it meets
// one row at most, next to its ends.
MScreenDepthList::RasterTriangle::Edge depthListEdge(const MVec3f& from, const MVec3f& to) {
  const float rows = to.y - from.y;
  const float xPerRow = (to.x - from.x) / rows, depthPerRow = (to.z - from.z) / rows;
  return {from, to, std::isfinite(xPerRow) ? xPerRow : 0.0f, std::isfinite(depthPerRow) ? depthPerRow : 0.0f};
}

// The faces of a mesh in the grid coordinates of one projection.
class DepthListFaces {
 public:
  DepthListFaces(const MMeshReference& mesh, const MVec3f& offset, const MVec3f& scale, const int* ids, int projection,
                 int32_t rows)
      : mesh_(mesh), offset_(offset), scale_(scale), ids_(ids), axes_(kDepthListAxes[projection]), rows_(rows) {}

  int32_t faceCount() const { return std::max(mesh_.triangleCount, 0); }

  // Calls visit(face, firstRow, endRow, chunk) for every face that is not
  // left out (no group, or an index outside the vertices, as a face marked
  // deleted has) and whose corners span the grid rows [firstRow, endRow),
  // not empty; the faces are cut into the same `threadCount` chunks on every
  // call, each on a thread of its own unless they are few.
  template <class Visit>
  void ForEachInRows(unsigned threadCount, Visit visit) const {
    parallel_for_loop_no_reminder(
        static_cast<unsigned>(faceCount()), threadCount,
        [this, &visit](int begin, int end, unsigned chunk) {
          ProjectedFace projected;
          for (int32_t face = begin; face < end; ++face) {
            if (!Project(face, projected)) continue;
            const auto [top, bottom] =
                std::minmax({projected.corners[0][1], projected.corners[1][1], projected.corners[2][1]});
            const int32_t firstRow = MScreenDepthList::RasterTriangle::FirstIndexAfter(top, rows_);
            const int32_t endRow = MScreenDepthList::RasterTriangle::FirstIndexAfter(bottom, rows_);
            if (firstRow < endRow) visit(projected, firstRow, endRow, chunk);
          }
        },
        faceCount() >= kDepthListThreadedFaces);
  }

 private:
  bool Project(int32_t face, ProjectedFace& projected) const {
    const int32_t id = ids_[face];
    if (id < 0) return false;
    for (int k = 0; k < 3; ++k) {
      const int32_t vertex = mesh_.triangles[face][k];
      if (vertex < 0 || vertex >= mesh_.vertexCount) return false;
      const MVec3f& p = mesh_.vertices[vertex];
      const MVec3f grid{(p.x + offset_.x) * scale_.x, (p.y + offset_.y) * scale_.y, (p.z + offset_.z) * scale_.z};
      projected.corners[k][0] = grid[axes_.column];
      projected.corners[k][1] = grid[axes_.row];
      projected.corners[k][2] = grid[axes_.depth];
    }
    projected.id = axes_.complementIds ? ~id : id;
    return true;
  }

  const MMeshReference& mesh_;
  MVec3f offset_;
  MVec3f scale_;
  const int* ids_;
  DepthListAxes axes_;
  int32_t rows_;
};

// Runs task(band, worker) once for every band, the threads of the parallel
// helpers (worker 0 to threadCount - 1) each taking the next band left when
// they finish one.
template <class Task>
void forEachDepthListBand(int32_t bandCount, unsigned threadCount, Task task) {
  std::atomic<int32_t> nextBand{0};
  parallel_for_loop_no_reminder(
      std::min(threadCount, static_cast<unsigned>(bandCount)), threadCount,
      [&nextBand, &task, bandCount](int, int, unsigned worker) {
        for (int32_t band = nextBand.fetch_add(1); band < bandCount; band = nextBand.fetch_add(1)) task(band, worker);
      },
      true);
}

// The pixels [first, end) of one row that a face covers, its record at the
// first of them and how far its depth moves from pixel to pixel.
struct DepthListSpan {
  int32_t first;
  int32_t end;
  float depthStep;
  DepthItem item;
};

// Whether two spans, the nearer first, lie in no sure order at the current
// pixel.
bool tiedSpans(const DepthListSpan& nearer, const DepthListSpan& farther) {
  return farther.item.depth - nearer.item.depth <=
         nearer.depthStep + farther.depthStep + MScreenDepthList::kDepthTieMargin;
}

// Two neighbouring spans of a run: the largest gap between their depths at
// which they are tied, whether they are in order (by id) at equal depths,
// and whether they are tied.
struct NeighbourPair {
  float tieLimit;
  bool inOrderWhenLevel;
  bool tied;
};

// Whether the stepped depths keep the spans' order and which neighbours are
// tied.
template <class Floats, class Pairs>
bool keepsOrderAndTies(const Floats& depths, const Pairs& pairs) {
  for (size_t k = 0; k + 1 < depths.size(); ++k) {
    const float gap = depths[k + 1] - depths[k];
    const NeighbourPair& pair = pairs[k];
    if (gap < 0 || (gap == 0 && !pair.inOrderWhenLevel) || (gap <= pair.tieLimit) != pair.tied) return false;
  }
  return true;
}

// Steps the depths of a run's spans from pixel to pixel, at most `longest` -
// 1 times, while they keep their order and ties; returns the pixels of the
// run, leaving the depths at the pixel after it. This is the loop that meets
// every record.
template <class Floats, class Pairs>
int32_t stepRun(Floats& depths, const Floats& steps, const Pairs& pairs, int32_t longest) {
  int32_t count = 1;
  for (;; ++count) {
    for (size_t k = 0; k < depths.size(); ++k) depths[k] += steps[k];
    if (count == longest || !keepsOrderAndTies(depths, pairs)) return count;
  }
}

// One thread's sweeps of the bands it takes, its lists reused from band to
// band.
class DepthListSweep {
 public:
  // Draws the faces listed for the rows [firstRow, endRow) and hands their
  // covered pixels to `visitor`, row by row, adding the records of each row
  // to `drawn` (the count of all threads); stops after a row once `drawn`
  // passes `bound`.
  void Band(std::span<const ProjectedFace> faces, int32_t firstRow, int32_t endRow, int32_t columns, int32_t rows,
            MScreenDepthList::PixelVisitor& visitor, std::atomic<int64_t>& drawn, int64_t bound) {
    DrawSpans(faces, firstRow, endRow, columns, rows);
    if (startingAt_.size() != static_cast<size_t>(columns)) startingAt_.assign(static_cast<size_t>(columns), -1);
    for (int32_t row = firstRow; row < endRow; ++row) {
      const std::vector<DepthListSpan>& spans = rowSpans_[row - firstRow];
      if (spans.empty()) continue;
      const int64_t records = SweepRow(spans, row, visitor);
      if (drawn.fetch_add(records, std::memory_order_relaxed) + records > bound) return;
    }
  }

 private:
  // Each row's spans, in face order.
  void DrawSpans(std::span<const ProjectedFace> faces, int32_t firstRow, int32_t endRow, int32_t columns,
                 int32_t rows) {
    rowSpans_.resize(static_cast<size_t>(endRow - firstRow));
    for (std::vector<DepthListSpan>& spans : rowSpans_) spans.clear();
    MScreenDepthList::RasterTriangle raster;
    for (const ProjectedFace& face : faces) {
      const MVec3f corners[3] = {face.Corner(0), face.Corner(1), face.Corner(2)};
      if (!raster.Initialize(corners, {face.id}, columns, rows)) continue;
      raster.ForEachSpan(
          columns, firstRow, endRow,
          [this, &raster, firstRow](int32_t row, int32_t first, int32_t end, float depth, float step) {
            rowSpans_[row - firstRow].push_back({first, end, raster.depthStep, {depth, raster.id, step}});
          });
    }
  }

  // Sweeps one row from left to right with the spans covering the current
  // pixel, sorted by depth then id, handing them out run by run; returns the
  // records handed out.
  int64_t SweepRow(std::span<const DepthListSpan> spans, int32_t row, MScreenDepthList::PixelVisitor& visitor) {
    // Each column's spans, linked in face order.
    nextStarting_.resize(spans.size());
    int32_t left = INT32_MAX, right = 0;
    for (int32_t k = static_cast<int32_t>(spans.size()) - 1; k >= 0; --k) {
      const DepthListSpan& span = spans[k];
      nextStarting_[k] = std::exchange(startingAt_[span.first], k);
      left = std::min(left, span.first);
      right = std::max(right, span.end);
    }
    int64_t records = 0;
    active_.clear();
    for (int32_t x = left; x < right;) {
      std::erase_if(active_, [x](const DepthListSpan& span) { return span.end <= x; });
      const size_t kept = active_.size();
      for (int32_t k = std::exchange(startingAt_[x], -1); k >= 0; k = nextStarting_[k]) active_.push_back(spans[k]);
      if (active_.empty()) {
        x = NextStart(x + 1, right);
        continue;
      }
      SortActive(active_.size() - kept);
      MarkTiesOfRun();
      // The run goes on while no span ends or starts and the spans keep
      // their order and ties.
      int32_t end = INT32_MAX;
      for (const DepthListSpan& span : active_) end = std::min(end, span.end);
      const int32_t count = StepRun(NextStart(x + 1, end) - x);
      visitor.Visit(x, row, count, run_);
      records += int64_t{count} * static_cast<int64_t>(run_.size());
      x += count;
    }
    return records;
  }

  // The first column of [from, limit) where a span starts; limit when none
  // does.
  int32_t NextStart(int32_t from, int32_t limit) const {
    while (from < limit && startingAt_[from] < 0) ++from;
    return from;
  }

  // Steps the covering spans from pixel to pixel, at most `longest` - 1
  // times, while they keep their order and which neighbours are tied;
  // returns the pixels of the run, its first one included, leaving the
  // spans' depths at the pixel after it. A few spans are stepped in lists of
  // a size known when compiled, which stay in registers.
  int32_t StepRun(int32_t longest) {
    if (longest == 1) {
      for (DepthListSpan& span : active_) span.item.depth += span.item.depthPerColumn;
      return 1;
    }
    switch (active_.size()) {
      case 1:
        return StepFixed<1>(longest);
      case 2:
        return StepFixed<2>(longest);
      case 3:
        return StepFixed<3>(longest);
      case 4:
        return StepFixed<4>(longest);
      default:
        depths_.resize(active_.size());
        steps_.resize(active_.size());
        pairs_.resize(active_.size());
        return StepIn(depths_, steps_, pairs_, longest);
    }
  }

  template <size_t N>
  int32_t StepFixed(int32_t longest) {
    std::array<float, N> depths, steps;
    std::array<NeighbourPair, N> pairs;
    return StepIn(depths, steps, pairs, longest);
  }

  // StepRun in the given lists, as long as active_.
  template <class Floats, class Pairs>
  int32_t StepIn(Floats& depths, Floats& steps, Pairs& pairs, int32_t longest) {
    for (size_t k = 0; k < depths.size(); ++k) {
      depths[k] = active_[k].item.depth;
      steps[k] = active_[k].item.depthPerColumn;
      if (k + 1 == depths.size()) continue;
      const DepthListSpan &nearer = active_[k], &farther = active_[k + 1];
      pairs[k] = {nearer.depthStep + farther.depthStep + MScreenDepthList::kDepthTieMargin,
                  nearer.item.id.id <= farther.item.id.id, tiedSpans(nearer, farther)};
    }
    const int32_t count = stepRun(depths, steps, pairs, longest);
    for (size_t k = 0; k < depths.size(); ++k) active_[k].item.depth = depths[k];
    return count;
  }

  // Marks which covering spans are tied and copies their records into run_.
  void MarkTiesOfRun() {
    run_.resize(active_.size());
    bool tiedBefore = false;
    for (size_t k = 0; k < active_.size(); ++k) {
      const bool tiedAfter = k + 1 < active_.size() && tiedSpans(active_[k], active_[k + 1]);
      active_[k].item.tied = tiedBefore || tiedAfter;
      run_[k] = active_[k].item;
      tiedBefore = tiedAfter;
    }
  }

  // Brings the covering spans into depth order: they were in order at the
  // previous pixel, save where faces cross and for the `added` ones at the
  // end.
  void SortActive(size_t added) {
    const auto byItem = [](const DepthListSpan& a, const DepthListSpan& b) { return a.item < b.item; };
    if (active_.size() > kDepthListInsertionSortLimit && added > 1) {
      std::sort(active_.begin(), active_.end(), byItem);
      return;
    }
    for (size_t k = 1; k < active_.size(); ++k) {
      const DepthListSpan moving = active_[k];
      size_t j = k;
      for (; j > 0 && byItem(moving, active_[j - 1]); --j) active_[j] = active_[j - 1];
      active_[j] = moving;
    }
  }

  std::vector<std::vector<DepthListSpan>> rowSpans_;
  // Per column of the grid, the first span of the row starting there (-1
  // for none), and per span the next one starting at its column.
  std::vector<int32_t> startingAt_;
  std::vector<int32_t> nextStarting_;
  std::vector<DepthListSpan> active_;
  // The records of the current run, as at its first pixel.
  std::vector<DepthItem> run_;
  // A run of many spans while it is stepped: their depths and steps, and
  // their neighbours.
  std::vector<float> depths_;
  std::vector<float> steps_;
  std::vector<NeighbourPair> pairs_;
};

}  // namespace

bool MScreenDepthList::RasterTriangle::Initialize(const MVec3f* points, MOrientedId givenId, int32_t columns,
                                                  int32_t rows) {
  for (int k = 0; k < 3; ++k) {
    for (int axis = 0; axis < 3; ++axis) {
      if (!(std::fabs(points[k][axis]) <= kDepthListMaxCoordinate)) return false;
    }
  }
  // A: the corner with the smallest Y (the earlier one on a tie); B and C
  // follow it in the face's cyclic order.
  int a = points[1].y < points[0].y ? 1 : 0;
  if (points[2].y < points[a].y) a = 2;
  const MVec3f& A = points[a];
  const MVec3f& B = points[(a + 1) % 3];
  const MVec3f& C = points[(a + 2) % 3];
  const float winding = (C.y - A.y) * (B.x - A.x) - (C.x - A.x) * (B.y - A.y);
  if (winding == 0.0f || columns <= 0) return false;
  const bool bIsLower = B.y > C.y;
  const MVec3f& lower = bIsLower ? B : C;
  const MVec3f& middle = bIsLower ? C : B;
  firstRow = FirstIndexAfter(A.y, rows);
  middleRow = FirstIndexAfter(middle.y, rows);
  endRow = FirstIndexAfter(lower.y, rows);
  if (firstRow >= endRow) return false;
  id = winding < 0.0f ? givenId : givenId.Reversed();
  // The winding is the depth component of (B - A) x (C - A), the face's
  // normal; its X and Y components over it give the plane's depth slopes.
  const MVec3f ab = B - A, ac = C - A;
  depthStep = (std::fabs(ab.y * ac.z - ab.z * ac.y) + std::fabs(ab.z * ac.x - ab.x * ac.z)) / std::fabs(winding);
  // The edge from A to the lower corner spans every row on one side; the two
  // edges through the middle corner span them in turn on the other. With a
  // positive winding B lies to the right of the edge through A and C.
  const Edge whole = depthListEdge(A, lower);
  const Edge upper = depthListEdge(A, middle);
  const Edge below = depthListEdge(middle, lower);
  const bool middleOnRight = (winding > 0.0f) != bIsLower;
  Edge* throughMiddle = middleOnRight ? right : left;
  Edge* along = middleOnRight ? left : right;
  throughMiddle[0] = upper;
  throughMiddle[1] = below;
  along[0] = whole;
  along[1] = whole;
  return true;
}

bool MScreenDepthList::BuildMeshProjection(const MMeshReference& mesh, const MBoundingBox3f& box, const MVec3f& offset,
                                           const MVec3f& scale, const int* ids, int projection) {
  if (projection < 0 || projection > 2) return false;
  const DepthListAxes& axes = kDepthListAxes[projection];
  const int64_t gridColumns = depthListGridSize(box, offset, scale, axes.column);
  const int64_t gridRows = depthListGridSize(box, offset, scale, axes.row);
  Clear();
  if (gridColumns < 0 || gridRows < 0) return false;
  columns = static_cast<int32_t>(gridColumns);
  rows = static_cast<int32_t>(gridRows);
  rowsPerBand_ = static_cast<int32_t>(std::max({int64_t{1}, kDepthListBandPixels / std::max<int64_t>(gridColumns, 1),
                                                (gridRows + kDepthListMaxBands - 1) / kDepthListMaxBands}));
  const size_t bandCount = static_cast<size_t>((gridRows + rowsPerBand_ - 1) / rowsPerBand_);
  // A counting sort of the faces by band: each chunk of faces counts its
  // entries per band, then writes them from its own start in each band, the
  // chunks in order, so that every band lists its faces in mesh order.
  const DepthListFaces faces(mesh, offset, scale, ids, projection, rows);
  const unsigned threadCount = parallelThreadCount();
  std::vector<std::vector<int64_t>> chunkStarts(threadCount, std::vector<int64_t>(bandCount, 0));
  std::vector<int64_t> chunkRows(threadCount, 0);
  const int32_t perBand = rowsPerBand_;
  faces.ForEachInRows(threadCount, [&](const ProjectedFace&, int32_t firstRow, int32_t endRow, unsigned chunk) {
    chunkRows[chunk] += endRow - firstRow;
    for (int32_t band = firstRow / perBand; band <= (endRow - 1) / perBand; ++band) ++chunkStarts[chunk][band];
  });
  if (std::accumulate(chunkRows.begin(), chunkRows.end(), int64_t{0}) > recordBound) {
    Clear();
    return false;
  }
  bandStarts_.assign(bandCount + 1, 0);
  int64_t next = 0;
  for (size_t band = 0; band < bandCount; ++band) {
    bandStarts_[band] = next;
    for (std::vector<int64_t>& starts : chunkStarts) next += std::exchange(starts[band], next);
  }
  bandStarts_[bandCount] = next;
  faces_ = ScratchArray<ProjectedFace>(static_cast<size_t>(next));
  faces.ForEachInRows(threadCount, [&](const ProjectedFace& face, int32_t firstRow, int32_t endRow, unsigned chunk) {
    for (int32_t band = firstRow / perBand; band <= (endRow - 1) / perBand; ++band)
      faces_[chunkStarts[chunk][band]++] = face;
  });
  return true;
}

bool MScreenDepthList::VisitPixels(std::span<PixelVisitor* const> visitors) const {
  const unsigned workers = static_cast<unsigned>(visitors.size());
  if (workers == 0 || BandCount() <= 0) return true;
  std::vector<DepthListSweep> sweeps(workers);
  std::atomic<int64_t> drawn{0};
  forEachDepthListBand(BandCount(), workers, [&](int32_t band, unsigned worker) {
    if (drawn.load(std::memory_order_relaxed) > recordBound) return;
    const std::span<const ProjectedFace> listed{faces_.data() + bandStarts_[band],
                                                static_cast<size_t>(bandStarts_[band + 1] - bandStarts_[band])};
    const int32_t firstRow = band * rowsPerBand_;
    const int32_t endRow = static_cast<int32_t>(std::min<int64_t>(rows, int64_t{firstRow} + rowsPerBand_));
    sweeps[worker].Band(listed, firstRow, endRow, columns, rows, *visitors[worker], drawn, recordBound);
  });
  return drawn.load() <= recordBound;
}

void MScreenDepthList::Clear() {
  columns = 0;
  rows = 0;
  rowsPerBand_ = 1;
  bandStarts_.assign(1, 0);
  faces_ = ScratchArray<ProjectedFace>(0);
}

}  // namespace volcore
