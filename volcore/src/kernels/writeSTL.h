// Writes a mesh as binary STL: an 80-byte header of zeros, the uint32
// triangle count, then per row f of F the normal N.row(f), the three corner
// rows of V and a 16-bit attribute of 0, little-endian. Prints
// "IOError: <path> could not be opened for writing." on standard error when
// the file cannot be created. False when it cannot be created, when N and F
// differ in rows or F has more rows than a 32-bit count holds, or when a
// write or the close fails.
// Throws std::out_of_range on a face whose vertex numbers are not rows of V.
#pragma once

#include <string>

#include "kernels/MeshMatrices.h"

namespace volcore::kernels {

bool writeSTL(const std::string& path, const VerticesRef& V, const FacesRef& F, const VerticesRef& N);

}  // namespace volcore::kernels
