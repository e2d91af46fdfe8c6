// The bodies of the measures getVolume, getHash and getBoundingBox (their JS
// side: analysis/MeasureAsyncWorkers.h). None of them changes what it reads.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "T3D/MMat4f.h"
#include "mesh/Bounding.h"
#include "mesh/TempJSMesh.h"

namespace volcore {

// The signed volume of the view's mesh (mesh/Volume.h), summed in parts on
// the parallel helpers' threads. Prints its step markers while debug output
// is on. Throws OperationError when a triangle index lies outside the
// vertices.
float meshVolume(const TempJSMesh& view);

// The content hash of `vertexCount` vertices (x, y, z floats each) as 32
// lowercase hexadecimal digits: the MD5 of the three integers
// trunc(10000 c) of each vertex in turn, each as 4 bytes little-endian, the
// product formed in single precision and a NaN or a product outside the
// int32 range giving INT32_MIN. Before vertex i it passes the percentage
// (i / n in single precision) * 100, truncated, to `progress`, each value
// once and never a first 0. Prints its step markers while debug output is on.
std::string meshContentHash(const float* positions, uint64_t vertexCount, const std::function<void(int)>& progress);

// The box of the vertices transformed by `matrix` (MMat4f::Apply): the
// ranges of parallel_for_loop run on threads of their own and on the calling
// thread, each grows a box of its own and merges it into the result under one
// lock. A NaN coordinate never enters; without vertices the box stays empty
// (min +infinity, max -infinity). The count is taken as 32-bit unsigned.
GrowingBox transformedBoundingBox(const float* positions, uint64_t vertexCount, const MMat4f& matrix);

}  // namespace volcore
