// Per-pixel depth lists of a whole mesh seen along one axis (an A-buffer):
// for every pixel of a grid, every face that covers the pixel's centre, with
// the depth where it crosses the pixel's ray, which way it faces along that
// ray and how steeply its depth changes from pixel to pixel. Every layer
// counts, not only the nearest, so a caller can tell for each face whether an
// outside viewer sees its front, its back or nothing.
//
// The lists are handed to the caller as they are drawn rather than kept. The
// grid is cut into bands of rows, each listing the faces that reach it; a
// thread draws one band's faces at a time as spans of covered pixels, row by
// row, and sweeps each row from left to right with the spans that cover the
// current pixel, keeping them sorted. Neighbouring pixels mostly hold the
// same faces in the same order: each run of them goes to the visitor at
// once. Memory stays that of the listed faces and of one band's spans per
// thread, whatever the size of the grid; time follows the records drawn.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "T3D/MBoundingBox.h"
#include "T3D/MMeshReference.h"
#include "T3D/MOrientedId.h"
#include "T3D/TVec3.h"
#include "parallel/ScratchArray.h"

namespace volcore {

class MScreenDepthList {
 public:
  // One face crossing the rays of a run of pixels. A non-negative id g means
  // the face (of group g) faces towards decreasing depth, that is towards a
  // viewer placed before the first record; ~g means it faces away from him.
  struct DepthItem {
    // At the run's first pixel; each next pixel adds depthPerColumn (in
    // single precision).
    float depth = 0;
    MOrientedId id;
    float depthPerColumn = 0;
    // The record lies so near a neighbour in the list, for the faces' slopes
    // and the rounding of their depths, that the two may lie in either order
    // along the ray: faces meeting at an edge do so beside it, on a
    // silhouette above all.
    bool tied = false;

    // Depth ascending, ties by id ascending.
    bool operator<(const DepthItem& other) const {
      return depth != other.depth ? depth < other.depth : id.id < other.id.id;
    }
  };

  // Two records closer in depth than their faces' depth steps together and
  // this (in grid cells, the rounding of depths stepped along a row in single
  // precision) are tied.
  static constexpr float kDepthTieMargin = 1.0f / 64;

  // Receives the records of the covered pixels, one run of pixels at a time.
  class PixelVisitor {
   public:
    virtual ~PixelVisitor() = default;
    // The records of the `count` pixels of `row` from `column` on, which the
    // same faces cover in the same depth order, each record tied or not
    // alike; sorted by depth then id as at the first of them.
    virtual void Visit(int32_t column, int32_t row, int32_t count, std::span<const DepthItem> records) = 0;
  };

  // The scanline set-up of one face whose corners are in grid coordinates
  // (X column, Y row, depth). Pixel centres lie at whole coordinates; the face
  // covers the pixels (x, r) with YA < r <= Ymax and XL < x <= XR on row r,
  // so two faces sharing an edge never both cover a centre lying on it.
  struct RasterTriangle {
    // One side of the face, from its upper corner to its lower one.
    struct Edge {
      // Where the edge crosses a row: its X and its depth.
      struct Point {
        float x;
        float depth;
      };

      MVec3f start;
      MVec3f end;
      // X and depth steps per row.
      float xPerRow = 0;
      float depthPerRow = 0;

      // Where the edge crosses `row`, in single precision, from its nearer
      // end: a row through an end meets the edge exactly there, so a vertex
      // on a pixel centre is covered by the faces on one side of it only.
      Point At(float row) const {
        const float fromStart = row - start.y, toEnd = end.y - row;
        const bool nearStart = fromStart <= toEnd;
        const float distance = nearStart ? fromStart : -toEnd;
        return {(nearStart ? start.x : end.x) + xPerRow * distance,
                (nearStart ? start.z : end.z) + depthPerRow * distance};
      }
    };

    // The stored id: non-negative exactly when the face's normal points
    // towards decreasing depth.
    MOrientedId id;
    // How far the face's depth moves from one pixel centre to a neighbour's
    // (a row, a column or both away): |d depth / d X| + |d depth / d Y| of
    // its plane, infinite for a face seen all but edge-on.
    float depthStep = 0;
    // Covered rows [firstRow, endRow), clamped to the grid; rows from
    // middleRow on use the second left and right edges.
    int32_t firstRow = 0;
    int32_t middleRow = 0;
    int32_t endRow = 0;
    Edge left[2];
    Edge right[2];

    // Sets up the face with these three corners for a grid of `columns` x
    // `rows` pixels; `id` is stored as given when the face's normal in the
    // frame (X, Y, depth) points towards decreasing depth, complemented
    // otherwise. False when the face covers no pixel row of the grid, is seen
    // edge-on, or has a coordinate that is not finite or lies so far off the
    // grid that its steps could overflow single precision.
    bool Initialize(const MVec3f* points, MOrientedId id, int32_t columns, int32_t rows);

    // Calls visit(row, first, end, depth, step) for every row of [rowBegin,
    // rowEnd) on which the face covers pixels of a grid of `columns` columns:
    // the pixels [first, end) of that row, the depth at `first` being
    // `depth`, then stepping by `step` = (DR - DL) / (XR - XL) from pixel to
    // pixel (accumulated in single precision).
    template <class Visit>
    void ForEachSpan(int32_t columns, int32_t rowBegin, int32_t rowEnd, Visit&& visit) const {
      for (int32_t y = std::max(firstRow, rowBegin); y < std::min(endRow, rowEnd); ++y) {
        const int side = y < middleRow ? 0 : 1;
        const float row = static_cast<float>(y);
        const Edge::Point l = left[side].At(row), r = right[side].At(row);
        const int32_t first = FirstIndexAfter(l.x, columns), end = FirstIndexAfter(r.x, columns);
        if (first >= end) continue;
        const float step = (r.depth - l.depth) / (r.x - l.x);
        visit(y, first, end, l.depth + (static_cast<float>(first) - l.x) * step, step);
      }
    }

    // The smallest whole coordinate above v, clamped to [0, limit]; 0 for NaN.
    static int32_t FirstIndexAfter(float v, int32_t limit) {
      if (!(v >= 0.0f)) return 0;
      if (v >= static_cast<float>(limit)) return limit;
      return std::min(static_cast<int32_t>(v) + 1, limit);
    }
  };

  // One face as the bands list it: its corners in grid coordinates (X, Y,
  // depth) and the id handed to the raster set-up; a trivial record, so that
  // the list is left uninitialised until written.
  struct ProjectedFace {
    float corners[3][3];
    int32_t id;

    MVec3f Corner(int k) const { return {corners[k][0], corners[k][1], corners[k][2]}; }
  };

  // Default recordBound: some hundred million records, a few seconds of one
  // core.
  static constexpr int64_t kDefaultRecordBound = int64_t{1} << 27;

  // Pixel columns and rows of the current projection.
  int32_t columns = 0;
  int32_t rows = 0;
  // The most face rows one projection may list and the most records it may
  // hand out; past either, the projection samples nothing.
  int64_t recordBound = kDefaultRecordBound;

  // Sets up projection 0 (looking along z: columns x, rows y), 1 (along x:
  // columns z, rows y) or 2 (along y: columns x, rows z) of the mesh, whose
  // points map to grid coordinates (p + offset) * scale per axis; the grid
  // spans (offset + box.max) * scale + 1 pixels per axis. `ids` holds one id
  // per face (its group); faces with a negative id or an index outside the
  // vertices are left out. Returns true when set up. Returns false for
  // another projection number, changing nothing, and, leaving the lists
  // empty, when the grid's size is not a number or passes 2^20 pixels a
  // side, or its faces cover more rows than recordBound: then no pixel is
  // covered, and a caller that samples faces through the lists samples none
  // of this projection.
  bool BuildMeshProjection(const MMeshReference& mesh, const MBoundingBox3f& box, const MVec3f& offset,
                           const MVec3f& scale, const int* ids, int projection);

  // Hands the records of every covered pixel, run by run, to the visitors,
  // one visitor to each thread (the threads run at once, each visitor on one
  // of them only). Returns false when the records pass recordBound: the
  // visitors then stop part-way, having seen some pixels only.
  bool VisitPixels(std::span<PixelVisitor* const> visitors) const;

 private:
  // Empties the lists: no pixel, no face.
  void Clear();
  int32_t BandCount() const { return static_cast<int32_t>(bandStarts_.size()) - 1; }

  // Rows of each band of the grid (the last may hold fewer).
  int32_t rowsPerBand_ = 1;
  // Band b lists the faces faces_[bandStarts_[b]] to faces_[bandStarts_[b +
  // 1] - 1], in mesh order: every face whose rows reach it.
  std::vector<int64_t> bandStarts_{0};
  ScratchArray<ProjectedFace> faces_{0};
};

}  // namespace volcore
