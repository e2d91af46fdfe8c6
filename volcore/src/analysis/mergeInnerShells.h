// The last step of splitting a mesh into parts (analysis/splitIntoParts.h):
// drops the parts of three vertices or fewer, then puts each inner shell (a
// part of negative volume: the surface of a closed cavity, facing into it)
// back into the part that encloses it, so that a hollow body comes back as
// one part with its cavity.
#pragma once

#include <memory>
#include <vector>

#include "kernels/AABB.h"
#include "kernels/MeshMatrices.h"
#include "mesh/SharedJSMesh.h"

namespace volcore {

// parts[k] holds the triangles of component k of the mesh (V, F), whose
// triangles `component` labels. The shells are taken in list order; each casts
// a ray from its first non-degenerate triangle into the material around it
// (one whose triangles are all degenerate stays as it is), and joins the
// nearest part of positive volume that the ray leaves more often than it
// enters, counted through `tree` (the query tree of (V, F); null: no shell is
// joined). A joined shell's vertices and triangles follow the enclosing
// part's and its volume adds to that part's. The parts left keep their order.
void mergeInnerShells(std::vector<std::unique_ptr<SharedJSMesh>>& parts, const Eigen::VectorXi& component,
                      const kernels::VerticesRef& V, const kernels::FacesRef& F, const kernels::AABB* tree);

}  // namespace volcore
