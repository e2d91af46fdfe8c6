// Copies of a native mesh into the owned mesh record that an operation's
// result hands to JS: the vertex rows and the triangle rows only (box, centre
// and volume stay as they are).
#pragma once

#include <cstdint>
#include <vector>

#include "T3D/MMesh.h"
#include "mesh/SharedJSMesh.h"

namespace volcore {

// The rows of `mesh` into `out`, in the mesh's order; reverseWinding
// exchanges the first two indices of every triangle (a b c becomes b a c),
// which turns its face around. Throws std::length_error when a row count
// does not fit 32 bits.
void CopyMeshRows(const MMesh& mesh, SharedJSMesh& out, bool reverseWinding = false);

// The same for vertices and a flat index list of three per triangle (a
// trailing one or two indices are no triangle and are left out).
void CopyMeshRows(const std::vector<MVec3f>& vertices, const std::vector<int32_t>& indices, SharedJSMesh& out);

}  // namespace volcore
