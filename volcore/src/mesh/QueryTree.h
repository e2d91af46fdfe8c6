// The query tree kept in the Mesh of a Geometry, built and taken by jobs that
// may run at once (two slicings of one model, prepare during a slicing). Each
// check-and-build holds the Mesh's tree mutex, so a tree is never built twice
// at once; the shared pointer returned keeps the tree alive and unchanged
// while a later build puts another one in the Mesh.
#pragma once

#include <memory>

#include "kernels/AABB.h"
#include "kernels/MeshMatrices.h"
#include "mesh/Mesh.h"

namespace volcore {

// The Mesh's tree when it was built from (V, F), else a new one built from
// them and stored in the Mesh. Throws std::out_of_range (leaving the Mesh's
// tree as it was) when a vertex number of F is not a row of V.
std::shared_ptr<const kernels::AABB> QueryTreeOf(Mesh& mesh, const kernels::VerticesRef& V, const kernels::FacesRef& F);

// The Mesh's tree when it was built from (V, F), else null; builds nothing.
std::shared_ptr<const kernels::AABB> StoredQueryTreeOf(Mesh& mesh, const kernels::VerticesRef& V,
                                                       const kernels::FacesRef& F);

// A new tree built from (V, F) and stored in the Mesh, whatever it held;
// onSplit is the build's split hook (see AABB).
std::shared_ptr<const kernels::AABB> RebuildQueryTree(Mesh& mesh, const kernels::VerticesRef& V,
                                                      const kernels::FacesRef& F,
                                                      const kernels::AABB::SplitHook& onSplit);

}  // namespace volcore
