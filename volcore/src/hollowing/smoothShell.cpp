#include "hollowing/smoothShell.h"

#include <Eigen/SparseCholesky>

#include "kernels/cotmatrix.h"
#include "kernels/massmatrix.h"

namespace volcore {

bool smoothShell(kernels::MatrixX3f& V, const kernels::FacesRef& F, float strength) {
  Eigen::SparseMatrix<float> L;
  Eigen::SparseMatrix<float> M;
  kernels::cotmatrix(V, F, L);
  kernels::massmatrix(V, F, M);
  const Eigen::SparseMatrix<float> A = M - strength * L;
  Eigen::SimplicialLLT<Eigen::SparseMatrix<float>, Eigen::Lower, Eigen::AMDOrdering<int>> solver;
  solver.compute(A);
  if (solver.info() != Eigen::Success) return false;
  // The three columns are solved at once, against a column-major right side.
  const Eigen::MatrixX3f rightSide = M * V;
  const Eigen::MatrixX3f U = solver.solve(rightSide);
  if (solver.info() != Eigen::Success || !U.allFinite()) return false;
  V = U;
  return true;
}

}  // namespace volcore
