// A scanline rasteriser of one triangle onto the integer grid: every point
// with integer column and row coordinates that the triangle covers is handed
// to a callback with the triangle's third coordinate interpolated there.
// Template arguments: the component used as columns, the one used as rows and
// the one interpolated (MSimpleRasterizer<0, 1, 2>: columns along x, rows
// along y, z interpolated).
//
// Row and column numbers are made from a coordinate c as trunc(c + 1): for
// c >= 0 the smallest integer above c. A sample (x, y) is covered when
// y_lowest < y <= y_highest and, on its row, x_left < x <= x_right: the lower
// and left boundaries are open, the upper and right ones closed, so two
// triangles sharing an edge never both take a sample on it. Coordinates are
// expected above -1 (below that the truncation shifts the rule by one); a
// triangle with a column or row coordinate that is not finite or lies beyond
// +-2^30 covers nothing, which keeps every row and column number inside 32
// bits.
//
// No allocation and no shared state: the record lives on the caller's stack
// and edge positions are recomputed per row from the edge's start, so no
// error accumulates over rows; along a row z advances by a constant step.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "T3D/MTriangle3f.h"
#include "T3D/TVec3.h"

namespace volcore {

template <int ColumnAxis, int RowAxis, int ValueAxis>
class MSimpleRasterizer {
 public:
  // Corners whose coordinates lie beyond this magnitude are not rasterised.
  static constexpr float kMaxCoordinate = 1073741824.0f;

  // One edge of the triangle, walked row by row.
  struct RasterEdge {
    // The edge's point on the current row: column and value on the edge, row
    // coordinate = the row.
    MVec3f current;
    // End corner minus start corner.
    MVec3f delta;
    // Start corner (the lower one).
    MVec3f start;
    // Rows left on this edge, the current one included; 0 for an edge the
    // triangle does not have.
    int32_t rows = 0;

    // Sets the edge from `from` to `to` up at row `row`.
    void SetUp(const MVec3f& from, const MVec3f& to, float row) {
      start = from;
      delta = to - from;
      GoToRow(row);
    }

    // Places current on row `row`, computed from start and delta.
    void GoToRow(float row) {
      const float rise = row - start[RowAxis];
      current[ColumnAxis] = start[ColumnAxis] + rise * delta[ColumnAxis] / delta[RowAxis];
      current[RowAxis] = row;
      current[ValueAxis] = start[ValueAxis] + rise * delta[ValueAxis] / delta[RowAxis];
    }
  };

  // The state of one rasterisation.
  struct RasterTriangle {
    // Row coordinate of the current row (an integer value).
    float row = 0;
    // Rows still to emit, the current one included.
    int32_t rowsLeft = 0;
    // Which of the two left (right) edges is active.
    int32_t leftEdge = 0;
    int32_t rightEdge = 0;
    // The edges bounding the rows on the side of smaller (larger) columns,
    // in the order they are used.
    RasterEdge left[2];
    RasterEdge right[2];

    // Sets the record up for the three corners and places it on the first
    // row. Returns -1 when the triangle covers no row (nothing else is set),
    // else 1 when the second and third corner traded roles to put the
    // second one on the left side, 0 when they did not.
    int32_t InitializeAndGoFirstRow(const MVec3f* corners) {
      if (!CoordinatesInRange(corners)) return -1;
      // The lowest corner; on equal rows the earlier corner.
      int a = 0;
      if (corners[1][RowAxis] < corners[a][RowAxis]) a = 1;
      if (corners[2][RowAxis] < corners[a][RowAxis]) a = 2;
      const MVec3f& lowest = corners[a];
      MVec3f b = corners[(a + 1) % 3];
      MVec3f c = corners[(a + 2) % 3];
      const int32_t rowA = GridNumber(lowest[RowAxis]);
      int32_t rowB = GridNumber(b[RowAxis]);
      int32_t rowC = GridNumber(c[RowAxis]);
      rowsLeft = std::max(rowB, rowC) - rowA;
      if (rowsLeft == 0) return -1;

      const float turn = (b[ColumnAxis] - lowest[ColumnAxis]) * (c[RowAxis] - lowest[RowAxis]) -
                         (c[ColumnAxis] - lowest[ColumnAxis]) * (b[RowAxis] - lowest[RowAxis]);
      const int32_t swapped = turn >= 0 ? 1 : 0;
      if (swapped) {
        std::swap(b, c);
        std::swap(rowB, rowC);
      }

      row = static_cast<float>(rowA);
      SetUpEdge(left[0], lowest, b, rowB - rowA, rowA);
      SetUpEdge(right[0], lowest, c, rowC - rowA, rowA);
      if (b[RowAxis] > c[RowAxis]) {
        left[1].rows = 0;
        SetUpEdge(right[1], c, b, rowB - rowC, rowC);
      } else {
        SetUpEdge(left[1], b, c, rowC - rowB, rowB);
        right[1].rows = 0;
      }
      leftEdge = left[0].rows == 0 ? 1 : 0;
      rightEdge = right[0].rows == 0 ? 1 : 0;
      return swapped;
    }

    // Calls callback with every sample of the current row, left to right.
    template <class Callback>
    void EmitRow(Callback& callback) const {
      const MVec3f& l = left[leftEdge].current;
      const MVec3f& r = right[rightEdge].current;
      const float xl = l[ColumnAxis];
      const float xr = r[ColumnAxis];
      const float zl = l[ValueAxis];
      const float zr = r[ValueAxis];
      const int32_t firstColumn = GridNumber(xl);
      const int32_t endColumn = GridNumber(xr);
      if (endColumn <= firstColumn) return;
      MVec3f sample;
      sample[RowAxis] = row;
      float x = static_cast<float>(firstColumn);
      float z = zl + ((x - xl) / (xr - xl)) * (zr - zl);
      const float step = (zr - zl) / (xr - xl);
      for (int32_t column = firstColumn; column < endColumn; ++column) {
        sample[ColumnAxis] = x;
        sample[ValueAxis] = z;
        callback(sample);
        x += 1.0f;
        z += step;
      }
    }

    // Moves to the next row; false when the triangle has no more rows.
    bool GoNextRow() {
      if (--rowsLeft == 0) return false;
      row += 1.0f;
      AdvanceSide(left, leftEdge);
      AdvanceSide(right, rightEdge);
      return true;
    }

   private:
    static bool CoordinatesInRange(const MVec3f* corners) {
      for (int k = 0; k < 3; ++k)
        for (int axis : {ColumnAxis, RowAxis})
          if (!(std::fabs(corners[k][axis]) <= kMaxCoordinate)) return false;
      return true;
    }

    // An edge without rows keeps whatever its points held.
    static void SetUpEdge(RasterEdge& edge, const MVec3f& from, const MVec3f& to, int32_t rowCount, int32_t firstRow) {
      edge.rows = rowCount;
      if (rowCount != 0) edge.SetUp(from, to, static_cast<float>(firstRow));
    }

    // The active edge of one side steps one row up, or hands over to the
    // side's next edge, which was set up for exactly this row.
    void AdvanceSide(RasterEdge* edges, int32_t& active) {
      RasterEdge& edge = edges[active];
      if (--edge.rows == 0) {
        ++active;
      } else {
        edge.GoToRow(edge.current[RowAxis] + 1.0f);
      }
    }
  };

  // Row or column number of a coordinate: trunc(c + 1).
  static int32_t GridNumber(float c) { return static_cast<int32_t>(c + 1.0f); }

  // Calls callback(MVec3f sample) once per covered sample, rows upward and
  // columns left to right within a row.
  template <class Callback>
  static void Rasterize(const MTriangle3f& triangle, Callback&& callback) {
    RasterTriangle raster;
    const MVec3f corners[3] = {triangle.first, triangle.second, triangle.third};
    if (raster.InitializeAndGoFirstRow(corners) < 0) return;
    do {
      raster.EmitRow(callback);
    } while (raster.GoNextRow());
  }
};

}  // namespace volcore
