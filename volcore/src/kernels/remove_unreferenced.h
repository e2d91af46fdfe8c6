// The vertices that a set of faces uses, as a mesh of its own: NV gets the
// rows of V that some face of F names, in increasing row number, and NF the
// faces of F with each corner renumbered to the position of its row in NV.
//
// The cost follows the faces, not the vertex rows: for faces that name few of
// V's rows the corners are sorted (3|F| log |F|); a table over all of V's rows
// is used only when it costs no more than that sort. So one call per part of
// a large mesh stays cheap however many parts it has. Throws
// std::out_of_range when a vertex number of F is not a row of V.
#pragma once

#include "kernels/MeshMatrices.h"

namespace volcore::kernels {

void remove_unreferenced(const VerticesRef& V, const FacesRef& F, MatrixX3f& NV, MatrixX3i& NF);

}  // namespace volcore::kernels
