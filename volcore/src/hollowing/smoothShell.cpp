/*
 * Smooths a shell's vertices with one implicit step: the cotangent and mass matrices of the
 * centred positions are assembled into M - strength L, factored, and solved against M times the
 * positions. The solve's result is shifted back by the centre and written into V. Any failure
 * returns false before V is touched.
 */
#include "hollowing/smoothShell.h"

#include <algorithm>

#include "kernels/SupernodalCholesky.h"
#include "kernels/cotmatrix.h"
#include "kernels/massmatrix.h"
#include "parallel/parallel_for_loop.h"

namespace volcore {

namespace {

// M - strength L: L's pattern with every diagonal, column by column on the
// threads. M is diagonal.
Eigen::SparseMatrix<double> smoothingSystem(const Eigen::SparseMatrix<double>& M, const Eigen::SparseMatrix<double>& L,
                                            double strength) {
  const auto n = static_cast<int>(L.cols());
  const auto diagonalOf = [&](int j) {
    const int* rows = L.innerIndexPtr() + L.outerIndexPtr()[j];
    const int* end = L.innerIndexPtr() + L.outerIndexPtr()[j + 1];
    return std::lower_bound(rows, end, j);
  };
  Eigen::SparseMatrix<double> A(n, n);
  int64_t entries = 0;
  // Counts each column serially, adding one slot where L lacks the diagonal, so the column offsets
  // are a prefix sum before any values are written. lower_bound relies on sorted row indices
  // within each column.
  for (int j = 0; j < n; ++j) {
    A.outerIndexPtr()[j] = static_cast<int>(entries);
    const int* diagonal = diagonalOf(j);
    const bool hasDiagonal = diagonal != L.innerIndexPtr() + L.outerIndexPtr()[j + 1] && *diagonal == j;
    entries += L.outerIndexPtr()[j + 1] - L.outerIndexPtr()[j] + (hasDiagonal ? 0 : 1);
  }
  A.outerIndexPtr()[n] = static_cast<int>(entries);
  A.resizeNonZeros(static_cast<Eigen::Index>(entries));
  parallel_for_loop(
      static_cast<unsigned>(n),
      [&](int begin, int end) {
        // Each column writes only its own range [outer[j], outer[j+1]), so columns can be filled
        // on separate threads.
        for (int j = begin; j < end; ++j) {
          int to = A.outerIndexPtr()[j];
          const double mass = M.coeff(j, j);
          bool diagonalDone = false;
          for (int k = L.outerIndexPtr()[j]; k < L.outerIndexPtr()[j + 1]; ++k) {
            const int row = L.innerIndexPtr()[k];
            // The diagonal is placed at the first row not above j to keep rows sorted. For
            // example, at j = 2 with L's rows {0, 3}, the output rows are 0, 2 (mass), 3.
            if (!diagonalDone && row >= j) {
              diagonalDone = true;
              if (row > j) {
                A.innerIndexPtr()[to] = j;
                A.valuePtr()[to++] = mass;
              }
            }
            A.innerIndexPtr()[to] = row;
            A.valuePtr()[to++] = (row == j ? mass : 0.0) - strength * L.valuePtr()[k];
          }
          // When every row of L's column lies above the diagonal, or the column is empty, the
          // diagonal goes last.
          if (!diagonalDone) {
            A.innerIndexPtr()[to] = j;
            A.valuePtr()[to] = mass;
          }
        }
      },
      n >= (1 << 14));
  return A;
}

}  // namespace

bool smoothShell(kernels::MatrixX3f& V, const kernels::FacesRef& F, float strength) {
  if (V.rows() == 0) return false;
  // Positions relative to the centre of their box, in double precision: the
  // smoothing of a shell does not depend on where it lies.
  const Eigen::RowVector3d centre = 0.5 * (V.colwise().minCoeff() + V.colwise().maxCoeff()).cast<double>();
  const kernels::MatrixX3d local = V.cast<double>().rowwise() - centre;
  Eigen::SparseMatrix<double> L;
  Eigen::SparseMatrix<double> M;
  kernels::cotmatrix(local, F, L);
  kernels::massmatrix(local, F, M);
  const Eigen::SparseMatrix<double> A = smoothingSystem(M, L, strength);
  kernels::SupernodalCholesky solver;
  solver.analyzePattern(A);
  if (solver.info() != Eigen::Success) return false;
  solver.factorize(A);
  if (solver.info() != Eigen::Success) return false;
  // The three columns are solved at once.
  const Eigen::MatrixXd U = solver.solve(M * local);
  if (!U.allFinite()) return false;
  // The centre is added back, so the shell returns to where it lay.
  V = (U.rowwise() + centre).cast<float>();
  return true;
}

}  // namespace volcore
