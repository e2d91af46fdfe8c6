#include "hollowing/smoothShell.h"

#include "kernels/SupernodalCholesky.h"
#include "kernels/cotmatrix.h"
#include "kernels/massmatrix.h"

namespace volcore {

bool smoothShell(kernels::MatrixX3f& V, const kernels::FacesRef& F, float strength) {
  Eigen::SparseMatrix<float> L;
  Eigen::SparseMatrix<float> M;
  kernels::cotmatrix(V, F, L);
  kernels::massmatrix(V, F, M);
  const Eigen::SparseMatrix<double> A = Eigen::SparseMatrix<float>(M - strength * L).cast<double>();
  kernels::SupernodalCholesky solver;
  solver.analyzePattern(A);
  if (solver.info() != Eigen::Success) return false;
  solver.factorize(A);
  if (solver.info() != Eigen::Success) return false;
  // The three columns are solved at once.
  const Eigen::MatrixX3f rightSide = M * V;
  const Eigen::MatrixXd U = solver.solve(rightSide.cast<double>());
  if (!U.allFinite()) return false;
  V = U.cast<float>();
  return true;
}

}  // namespace volcore
