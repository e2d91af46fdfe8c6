// A cheap fingerprint of a mesh: its row counts mixed with the bits of at
// most 2049 evenly spaced vertex rows and as many face rows (the last row
// included), in time independent of the mesh size. Equal meshes give equal
// fingerprints; a mesh whose buffers were replaced or edited almost always
// gives another one (an edit between the sampled rows goes unseen).
#pragma once

#include <cstdint>

#include "kernels/MeshMatrices.h"

namespace volcore::kernels {

uint64_t mesh_fingerprint(const VerticesRef& V, const FacesRef& F);

}  // namespace volcore::kernels
