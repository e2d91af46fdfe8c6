/*
 * Transforms a view's vertices by a matrix into memory the caller provides, in two layouts:
 * applyMatrixToMesh keeps the indexed layout and rewrites each triangle's indices, and
 * toNonIndexedMesh expands every triangle's corners into a soup. Both go through
 * putTransformedVertex, so a vertex comes out the same in either output.
 */
#include "analysis/meshTransforms.h"

#include "frame/except.h"
#include "frame/log.h"
#include "parallel/parallel_for_loop.h"

namespace volcore {

namespace {

// Writes vertex `vertex` of the positions, transformed, to `target`.
void putTransformedVertex(const MMat4f& matrix, const float* positions, int64_t vertex, float* target) {
  // Vertex rows lie 3 floats apart; the index is 64-bit, so 3 * vertex stays exact for meshes past
  // the int range.
  const float* p = positions + 3 * vertex;
  const MVec3f q = matrix.Apply({p[0], p[1], p[2]});
  target[0] = q.x;
  target[1] = q.y;
  target[2] = q.z;
}

}  // namespace

void applyMatrixToMesh(const TempJSMesh& view, const MMat4f& matrix, uint32_t offset, bool swap, float* vertices,
                       int32_t* triangles) {
  Console::stepIn("Apply Matrix");
  parallel_for_loop_no_reminder(
      static_cast<unsigned>(view.VertexCount()),
      [&](int begin, int end) {
        for (int64_t i = begin; i < end; ++i) putTransformedVertex(matrix, view.positions, i, vertices + 3 * i);
      },
      true);
  // With swap, corners 1 and 2 trade places: triangle (4, 7, 9) with offset 10 gives (14, 19, 17),
  // so its winding reverses while corner 0 stays first.
  const int second = swap ? 2 : 1;
  const int third = swap ? 1 : 2;
  parallel_for_loop_no_reminder(
      static_cast<unsigned>(view.TriangleCount()),
      [&](int begin, int end) {
        for (int64_t t = begin; t < end; ++t) {
          const int32_t* corners = view.indices + 3 * t;
          // The sum is taken in unsigned arithmetic, so it wraps modulo 2^32 instead of
          // overflowing a signed int, and is then read back as int32.
          const auto shifted = [&](int k) { return static_cast<int32_t>(static_cast<uint32_t>(corners[k]) + offset); };
          triangles[3 * t] = shifted(0);
          triangles[3 * t + 1] = shifted(second);
          triangles[3 * t + 2] = shifted(third);
        }
      },
      true);
  Console::stepOut("Apply Matrix");
}

uint64_t nonIndexedRowCount(const TempJSMesh& view) {
  return view.TriangleCount() > 0 ? 3 * view.TriangleCount() : view.VertexCount();
}

void toNonIndexedMesh(const TempJSMesh& view, const MMat4f& matrix, float* soup) {
  Console::stepIn("Export File");
  // Unlike applyMatrixToMesh, every row here reads the vertex that an index names, so indices out
  // of range must be refused first.
  if (!view.indicesInRange) throw OperationError("triangle index out of range");
  const uint64_t rows = nonIndexedRowCount(view);
  const bool fromTriangles = view.TriangleCount() > 0;
  for (uint64_t row = 0; row < rows; ++row) {
    // The index buffer holds 3 integers per triangle, so index number `row` is corner row % 3 of
    // triangle row / 3.
    putTransformedVertex(matrix, view.positions, fromTriangles ? view.indices[row] : static_cast<int64_t>(row),
                         soup + 3 * row);
  }
  Console::stepOut("Export File");
}

}  // namespace volcore
