// The Voronoi-area mass matrix of a triangle mesh: the V x V diagonal matrix
// whose entry i is the area of the mesh around vertex i. In each triangle a
// corner gets the part of the triangle closer to it than to the other
// corners (the triangle cut by the perpendicular bisectors of its two edges
// at the corner, meeting at the circumcentre); in an obtuse triangle, where
// the circumcentre lies outside, the obtuse corner gets half the area and
// the two others a quarter each. The entries sum to the mesh's area, in
// double precision from positions in double precision. A triangle of zero
// area adds nothing.
#pragma once

#include <Eigen/Sparse>

#include "kernels/MeshMatrices.h"

namespace volcore::kernels {

// Throws std::out_of_range on a face whose vertex numbers are not rows of V.
void massmatrix(const DoubleVerticesRef& V, const FacesRef& F, Eigen::SparseMatrix<double>& M);

}  // namespace volcore::kernels
