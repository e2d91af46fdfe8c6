// The body of `load`: reads the mesh file at `path` in the format its
// extension names (obj, stl, bin or trvmesh, in any case), moves the centre
// of its box to the origin when `center` is set, welds vertices closer than
// the cells of `epsilon` and takes the bounding box. Progress: the reader's,
// then the weld's (0 to 49). Throws OperationError with the failure message:
// "FILE_NOT_FOUND <path>", "File not known error", "readOBJ error",
// "readSTL error", "readBin error" or "stl empty".
#pragma once

#include <functional>
#include <string>

#include "mesh/SharedJSMesh.h"

namespace volcore {

void loadMeshFile(const std::string& path, bool center, float epsilon, SharedJSMesh* mesh,
                  const std::function<void(int)>& progress);

}  // namespace volcore
