// Writes a mesh as OBJ text: one line "v x y z" per row of V (each float in
// the shortest form that reads back to the same value), then one line
// "f a b c" per row of F with the vertex numbers counted from 1. Prints
// "IOError: writeOBJ() could not open <path>" on standard error when the
// file cannot be created. False when it cannot be created or when a write or
// the close fails.
#pragma once

#include <string>

#include "kernels/MeshMatrices.h"

namespace volcore::kernels {

bool writeOBJ(const std::string& path, const VerticesRef& V, const FacesRef& F);

}  // namespace volcore::kernels
