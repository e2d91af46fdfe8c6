// The mend of a mesh's defective bodies, made once for every step that asks
// what the bodies of a model are (the slicing, the hollowing, the drain
// holes), so that they all see the same bodies.
//
// A body is a set of faces joined through edges (two faces sharing the same
// two vertex numbers). A body is closed when it uses every edge as often one
// way as the other. Files shared for printing often hold a body with a small
// defect that leaves it open or lets its faces disagree on their facing:
//   - a face that repeats a vertex number ((a, b, b) or (a, a, a)), which
//     bounds nothing and makes the edge it lies on look shared by four faces;
//   - a missing face or a few missing faces (a crack);
//   - a face turned over against its neighbours;
//   - an unwelded seam: two border edges at the very same positions held in
//     different vertex rows.
// The mend drops the faces that repeat a vertex number (from every body,
// mended or not: they bound nothing), welds each border edge of an open
// body to the one border edge of an open body running the other way
// between the bit-equal positions, and the ends of a border edge of no
// length to each other (a face welded into repeating a vertex number is
// dropped with them; bodies that only touch at a point stay apart), turns
// the faces of each body that disagree with the body's facing (the facing
// of the larger share of its area as given wins, so that an inward-facing
// shell, a cavity, stays inward-facing, and one turned face is turned
// back), and closes each loop of border edges that remains with new faces:
// a loop of three by one face, a longer one by a fan around a new vertex at
// its centroid (exact for a planar convex loop). A border that touches
// itself at a vertex is cut there into simple loops. A body whose gaps would
// take more than a quarter of its closed surface (a cup, a sheet, a lone
// facet), or that has several gaps one of which takes more than a
// hundredth (the ends of a tube), is a surface left open on purpose, not a
// cracked solid: it is left as given. Faces of distinct vertex numbers stay
// even when they have no area (a face along a split edge closes a
// T-junction). A body that this does not make closed and manifold
// (an edge of three or more faces, a surface that cannot be oriented, a
// border that does not come back to its start) is left exactly as given.
//
// Closed bodies are never changed: a mesh whose bodies are all closed and
// that holds no face repeating a vertex number gives nullopt, found in one
// pass over the faces and the face components (kernels::facet_components),
// which is nearly all its cost. The result depends only on the input, not
// on the thread count.
#pragma once

#include <Eigen/Core>

#include <optional>
#include <vector>

#include "kernels/MeshMatrices.h"
#include "kernels/facet_components.h"

namespace volcore {

struct MendedMesh {
  // The rows of the given V, then the vertices added to close loops.
  kernels::MatrixX3f V;
  // The kept faces of the given F in their order (those of mended bodies
  // welded and turned as the mend asks), then the faces that close loops.
  kernels::MatrixX3i F;
};

// The bodies of a mesh as kernels::facet_components finds them.
struct FaceBodies {
  Eigen::VectorXi bodyOfFace;
  std::vector<kernels::ComponentEdgeUse> edgeUse;
};

// The mesh with its defective bodies mended, or nullopt when no body needs
// or admits a mend (the mesh is then to be used as given). Throws
// std::out_of_range when a vertex number of F is not a row of V.
std::optional<MendedMesh> mendBodies(const kernels::VerticesRef& V, const kernels::FacesRef& F);

// The same over the bodies of F found beforehand, for a caller that needs
// them too.
std::optional<MendedMesh> mendBodies(const kernels::VerticesRef& V, const kernels::FacesRef& F,
                                     const FaceBodies& bodies);

}  // namespace volcore
