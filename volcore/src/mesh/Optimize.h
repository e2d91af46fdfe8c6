// Welds duplicate vertices of a mesh in place (see RemoveDuplicateVertices),
// reporting half of each weld percentage through `progress` (0 to 49); an
// empty callback reports nothing.
#pragma once

#include <functional>

#include "mesh/SharedJSMesh.h"

namespace volcore {

void Optimize(SharedJSMesh* mesh, float epsilon, const std::function<void(int)>& progress);
// Exact duplicates only (epsilon 0).
void Optimize(SharedJSMesh* mesh, const std::function<void(int)>& progress);

}  // namespace volcore
