// The ASCII half of readSTL: after a first line that is dropped, facets of
// the form "facet normal nx ny nz / outer loop / vertex x y z ... / endloop /
// endfacet" up to "endsolid". Every vertex line makes a new vertex whose
// number is appended to F, which is read in groups of three. `size` is the
// file size; progress is the share of bytes read, every 1000 facets. A
// number beyond the float range is no number, and a line longer than
// LineReader::kMaxLineBytes fails "IOError: line too long.". On failure
// prints "IOError: ..." on standard error and returns false. Leaves the file
// open.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>

#include "mesh/SharedJSMesh.h"

bool readAsciiSTL(FILE* file, uint64_t size, SharedJSMesh* out, const std::function<void(int)>& progress);
