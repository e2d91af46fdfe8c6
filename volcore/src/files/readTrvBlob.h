// Reads the mesh blob of a TRV scene file with readBin. The file holds, at
// offset 12, an int32 length L of the section that follows from offset 16,
// padded to a multiple of 4; the blob starts `blobOffset` bytes after that
// section and is `blobSize` bytes long. A length field that is missing or
// negative fails like a blob without its first word ("IOError: bad format
// (7)." on standard error), as does a blob that starts past the end of the
// file. Closes the file in every case.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>

#include "mesh/SharedJSMesh.h"

namespace volcore {

[[nodiscard]] bool readTrvBlob(FILE* file, uint32_t blobSize, uint32_t blobOffset, SharedJSMesh* out,
                               const std::function<void(int)>& progress);

}  // namespace volcore
