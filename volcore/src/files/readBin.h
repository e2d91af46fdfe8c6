// Reads a mesh in the system's own binary format from the file's current
// position. `size` is the mesh's byte length (the file size for a file of its
// own, the blob size inside a TRV scene file); it tells the two layouts
// apart:
// - version 2: int32 2, uint32 header length h (12 as written), int32 index
//   count ni, int32 float count nf, a uint32 caller value, then ni int32
//   triangle corners and nf float32 coordinates, 8 + h + 4 (ni + nf) bytes;
// - legacy: int32 triangle count N, then per triangle three corners stored
//   z, y, x and 12 unused bytes, 48 bytes each; every triangle gets three
//   vertices of its own.
// A first word of 2 with any other size is a legacy mesh of two triangles.
// Progress: 5, 10, 15, 19, then 20 upward while reading. On failure prints
// "IOError: bad format (n)." on standard error and returns false; nothing is
// allocated beyond what the file holds. Closes the file in every case.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>

#include "mesh/SharedJSMesh.h"

namespace volcore {

[[nodiscard]] bool readBin(FILE* file, uint64_t size, SharedJSMesh* out, const std::function<void(int)>& progress);

}  // namespace volcore
