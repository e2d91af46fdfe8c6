// Signed volume of a triangle mesh: the sum over triangles (a, b, c) of
// a . (b x c) / 6, in single precision. Positive for a closed mesh whose
// triangles run counter-clockwise seen from outside.
#pragma once

#include <Eigen/Core>

#include "kernels/MeshMatrices.h"
#include "mesh/SharedJSMesh.h"

namespace volcore {

// V and F may be owned matrices or maps over borrowed buffers.
float Volume(const kernels::VerticesRef& V, const kernels::FacesRef& F);
float Volume(const SharedJSMesh* mesh);

// The sum over the triangles begin to end - 1 only, so that a large mesh can
// be summed in parts on several threads.
float Volume(const kernels::VerticesRef& V, const kernels::FacesRef& F, Eigen::Index begin, Eigen::Index end);

}  // namespace volcore
