// The axis-aligned bounding box of a mesh's vertex rows, stored in its min
// and max. Every row counts, used by a triangle or not; a mesh without
// vertices keeps its box.
#pragma once

#include "mesh/SharedJSMesh.h"

namespace volcore {

void Bounding(SharedJSMesh* mesh);

}  // namespace volcore
