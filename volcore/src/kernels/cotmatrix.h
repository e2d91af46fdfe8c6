// The cotangent Laplacian of a triangle mesh: the symmetric V x V matrix L
// with, for every edge ij, L(i, j) = (cot a + cot b) / 2 over the angles a, b
// opposite the edge in its (one or two) triangles, and L(i, i) = -sum of the
// row's other entries, so every row sums to 0. L is negative semi-definite.
// Assembled in double precision from positions in double precision. A
// triangle of zero area (a repeated corner, three corners on a line) has no
// angles: it adds nothing.
#pragma once

#include <Eigen/Sparse>

#include "kernels/MeshMatrices.h"

namespace volcore::kernels {

// Throws std::out_of_range on a face whose vertex numbers are not rows of V.
void cotmatrix(const DoubleVerticesRef& V, const FacesRef& F, Eigen::SparseMatrix<double>& L);

}  // namespace volcore::kernels
