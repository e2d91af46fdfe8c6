// Per-pixel depth lists of a whole mesh seen along one axis (an A-buffer):
// for every pixel of a grid, every face that covers the pixel's centre, with
// the depth where it crosses the pixel's ray and which way it faces along
// that ray. Every layer stays, not only the nearest, so a caller can tell for
// each face whether an outside viewer sees its front, its back or nothing.
//
// The lists are built in two parallel passes into one packed array: a
// counting pass draws the faces once, counting every pixel's records, and a
// filling pass moves the records drawn into their pixels' blocks, each sized
// exactly, so nothing is allocated per pixel or per face. The grid is cut
// into bands of rows, each drawn by one thread from a list of the faces that
// reach it, so that no pixel is shared between threads.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "T3D/MBoundingBox.h"
#include "T3D/MMeshReference.h"
#include "T3D/MOrientedId.h"
#include "T3D/TVec3.h"
#include "parallel/ScratchArray.h"

namespace volcore {

class MScreenDepthList {
 public:
  // One face crossing one pixel's ray. A non-negative id g means the face
  // (of group g) faces towards decreasing depth, that is towards a viewer
  // placed before the pixel's first record; ~g means it faces away from him.
  struct DepthItem {
    float depth = 0;
    MOrientedId id;

    // Depth ascending, ties by id ascending.
    bool operator<(const DepthItem& other) const {
      return depth != other.depth ? depth < other.depth : id.id < other.id.id;
    }
  };

  // A DepthItem as the packed array stores it: a trivial record, so that the
  // array is left uninitialised until the filling pass writes it.
  struct PackedRecord {
    float depth;
    int32_t id;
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

    // Calls visit(pixel, depth) for every covered pixel on the rows
    // [rowBegin, rowEnd) of a grid of `columns` columns (pixel = row *
    // columns + column), the depth stepping along each row by
    // (DR - DL) / (XR - XL) in single precision.
    template <class Visit>
    void ForEachPixel(int32_t columns, int32_t rowBegin, int32_t rowEnd, Visit&& visit) const {
      for (int32_t y = std::max(firstRow, rowBegin); y < std::min(endRow, rowEnd); ++y) {
        const int side = y < middleRow ? 0 : 1;
        const float row = static_cast<float>(y);
        const Edge::Point l = left[side].At(row), r = right[side].At(row);
        const int32_t first = FirstIndexAfter(l.x, columns), end = FirstIndexAfter(r.x, columns);
        if (first >= end) continue;
        const float step = (r.depth - l.depth) / (r.x - l.x);
        float depth = l.depth + (static_cast<float>(first) - l.x) * step;
        const int64_t rowBase = static_cast<int64_t>(y) * columns;
        for (int32_t x = first; x < end; ++x, depth += step) visit(rowBase + x, depth);
      }
    }

    // The smallest whole coordinate above v, clamped to [0, limit]; 0 for NaN.
    static int32_t FirstIndexAfter(float v, int32_t limit) {
      const double below = v >= 0.0f ? std::min<double>(v, limit) : -1.0;
      return static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(below) + 1, limit));
    }
  };

  // Default memoryBound: 2 GiB, some 100 million records of a 2048 x 2048
  // grid.
  static constexpr int64_t kDefaultMemoryBound = int64_t{2} << 30;

  // Pixel columns and rows of the current projection.
  int32_t columns = 0;
  int32_t rows = 0;
  // Row-major, one entry per pixel: during the build its record count, then
  // the end of its block; once built, the start of its block in `packed`, 0
  // for an empty pixel. After PackNonEmptyPixels the starts of the non-empty
  // pixels' blocks lead, in the same order.
  ScratchArray<int64_t> pixels{0};
  // Entry 0 belongs to no block; then the blocks of the non-empty pixels back
  // to back in row-major order, so each block ends where the next starts.
  // Records stand in a block in no particular order.
  ScratchArray<PackedRecord> packed{0};
  // The largest record count of one pixel in the current projection.
  int32_t maxCount = 0;
  // The most bytes one projection may take while it is built: its pixel
  // entries, its faces as listed per band, and its records as drawn and as
  // packed (with a few MiB of slack while they are drawn).
  int64_t memoryBound = kDefaultMemoryBound;

  // Builds the lists of projection 0 (looking along z: columns x, rows y),
  // 1 (along x: columns z, rows y) or 2 (along y: columns x, rows z) of the
  // mesh, whose points map to grid coordinates (p + offset) * scale per axis;
  // the grid spans (offset + box.max) * scale + 1 pixels per axis. `ids`
  // holds one id per face (its group); faces with a negative id or an index
  // outside the vertices are left out. Returns true when built. Returns false
  // for another projection number, changing nothing, and, leaving the lists
  // empty, when the grid's size is not a number or the projection would take
  // more than memoryBound bytes: then no pixel is covered, and a caller that
  // samples faces through the lists samples none of this projection.
  bool BuildMeshProjection(const MMeshReference& mesh, const MBoundingBox3f& box, const MVec3f& offset,
                           const MVec3f& scale, const int* ids, int projection);

  // Moves the block starts of the non-empty pixels to the front of `pixels`
  // (pixel positions are lost) and returns their number.
  int32_t PackNonEmptyPixels();

  // Replaces `records` with the records of the pixel-th non-empty pixel
  // (after PackNonEmptyPixels), sorted by depth, ties by id. Reads only, so
  // threads may copy different pixels at once.
  void CopyPackedPixel(int32_t pixel, std::vector<DepthItem>& records) const;

 private:
  // Empties the lists: no pixel, no record.
  void Clear();
};

}  // namespace volcore
