// The body of `loadTRV`: reads the mesh blob of the TRV scene file at `path`
// (see readTrvBlob), moves the centre of its box to the origin when `center`
// is set, welds exact duplicate vertices and takes the bounding box. Throws
// OperationError with the failure message: "FILE_NOT_FOUND <path>",
// "readTrvBin error" or "stl empty".
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "mesh/SharedJSMesh.h"

namespace volcore {

void loadTrvMesh(const std::string& path, uint32_t blobSize, uint32_t blobOffset, bool center, SharedJSMesh* mesh,
                 const std::function<void(int)>& progress);

}  // namespace volcore
