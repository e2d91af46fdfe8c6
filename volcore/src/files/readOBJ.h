// Reads an OBJ file: its `v` lines become the rows of V, its `f` lines the
// rows of F (a polygon of k corners becomes k - 2 triangles, a fan around its
// first corner); every other line is ignored. References count from 1, or
// back from the latest vertex when negative; texture and normal references
// are checked for form and dropped; a reference beyond 32 bits and a
// coordinate beyond the float range make the line malformed, and a line
// longer than LineReader::kMaxLineBytes ends the reading with a failure.
// Progress is the share of bytes read, reported every 1000 lines. On failure
// prints one diagnostic on standard error and returns false. Closes the file
// in every case.
#pragma once

#include <cstdio>
#include <functional>

#include "mesh/SharedJSMesh.h"

namespace volcore {

[[nodiscard]] bool readOBJ(FILE* file, SharedJSMesh* out, const std::function<void(int)>& progress);

}  // namespace volcore
