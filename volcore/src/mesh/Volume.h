// Signed volume of a triangle mesh: the sum over triangles (a, b, c) of
// a . (b x c) / 6, in single precision. Positive for a closed mesh whose
// triangles run counter-clockwise seen from outside.
#pragma once

#include "mesh/SharedJSMesh.h"

namespace volcore {

float Volume(const SharedJSMesh::Vertices& V, const SharedJSMesh::Faces& F);
float Volume(const SharedJSMesh* mesh);

}  // namespace volcore
