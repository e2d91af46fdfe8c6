// Reads an STL file, binary or ASCII, from its start. A file whose header's
// first word is "solid" is ASCII unless its size is exactly 84 + 50 n for the
// triangle count n stored after the header; any other file is binary. Every
// triangle gets three vertices of its own (triangle t: vertices 3t, 3t + 1,
// 3t + 2). Binary: progress 5, 10, 15, 19, then 20 upward every 1000
// triangles, and nothing is allocated beyond what the file holds. ASCII:
// progress is the share of bytes read, every 1000 facets; a number beyond
// the float range is no number, and a line longer than
// LineReader::kMaxLineBytes fails "IOError: line too long.". On failure
// prints one "IOError: ..." line on standard error and returns false. Closes
// the file in every case.
#pragma once

#include <cstdio>
#include <functional>

#include "mesh/SharedJSMesh.h"

namespace volcore {

[[nodiscard]] bool readSTL(FILE* file, SharedJSMesh* out, const std::function<void(int)>& progress);

}  // namespace volcore
