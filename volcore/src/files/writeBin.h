// Writes a mesh in the system's own binary format, version 2, from the
// file's current position: 2, 12, the index count (3 x F rows), the float
// count (3 x V rows), `value`, then F and V row by row, little-endian. Closes
// the file. Returns false when a count does not fit its 32-bit word or when
// a write or the close fails (a full disk, for instance).
#pragma once

#include <cstdint>
#include <cstdio>

#include "kernels/MeshMatrices.h"

namespace volcore {

[[nodiscard]] bool writeBin(FILE* file, kernels::VerticesRef V, kernels::FacesRef F, uint32_t value);

}  // namespace volcore
