// The bodies of applyMatrix and toNonIndexed (their JS side:
// analysis/TransformAsyncWorkers.h), working in memory the caller provides.
// Vertices are transformed by MMat4f::Apply.
#pragma once

#include <cstdint>

#include "T3D/MMat4f.h"
#include "mesh/TempJSMesh.h"

namespace volcore {

// Row i of `vertices` (3 floats per vertex of the view) is vertex i
// transformed; row t of `triangles` (3 integers per triangle of the view) is
// triangle (a, b, c) as (a + offset, b + offset, c + offset), or as
// (a + offset, c + offset, b + offset) when `swap` is set, so that it runs
// the other way round, the sums taken modulo 2^32. Both loops run on the
// parallel helpers' threads. The indices are copied, never used to read a
// vertex, so they need not address one. Prints its step markers while
// logging.
void applyMatrixToMesh(const TempJSMesh& view, const MMat4f& matrix, uint32_t offset, bool swap, float* vertices,
                       int32_t* triangles);

// The number of rows toNonIndexedMesh writes: three per triangle, or one per
// vertex when there is no triangle.
uint64_t nonIndexedRowCount(const TempJSMesh& view);

// The triangle soup of the view's mesh, as rows of 3 floats in `soup`: rows
// 3t, 3t + 1 and 3t + 2 are the corners of triangle t transformed, in order;
// a mesh without triangles gives its vertices transformed. Runs on the
// calling thread alone. Prints the step markers of the file export while
// logging. Throws OperationError when a triangle index lies outside the
// vertices.
void toNonIndexedMesh(const TempJSMesh& view, const MMat4f& matrix, float* soup);

}  // namespace volcore
