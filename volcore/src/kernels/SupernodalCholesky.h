// Sparse Cholesky factorisation P A P^T = L L^T of a symmetric positive
// definite matrix, in double precision, by supernodes.
//
// The analysis orders the unknowns by nested dissection of A's graph
// (METIS), then the elimination tree in postorder; it works out the column
// counts of L, groups columns of equal structure (and, relaxed, nearly
// equal) into supernodes and the rows below each supernode. The numeric
// factorisation is multifrontal: each supernode gathers its columns of A
// and the updates of its child supernodes into a dense front, factors its
// diagonal block, solves for the rows below and passes their update on to
// its parent, with Eigen's dense kernels. The threads of the parallel
// helpers take the independent subtrees of the supernode tree, then each
// supernode above them once its children are done; the result is the same
// on any thread count. A mesh's Laplacian system (A's graph a triangulated
// surface) factors in a fraction of the time of a simplicial factorisation
// under a minimum degree ordering, and in double precision: the solution
// is accurate to about 1e-12 of its size where single precision leaves
// 1e-4 on such systems.
//
// The analysis depends only on the pattern of A, so one analysis serves
// every matrix of that pattern.
#pragma once

#include <Eigen/Core>
#include <Eigen/Sparse>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "parallel/ScratchArray.h"

namespace volcore::kernels {

class SupernodalCholesky {
 public:
  using Matrix = Eigen::SparseMatrix<double>;

  // Analyses the pattern of A's lower triangle (A square and compressed;
  // its upper triangle is not read). info() is Success, or InvalidInput
  // when the ordering fails.
  void analyzePattern(const Matrix& A);
  // Factors A, whose lower triangle must have the pattern analysed. info()
  // is Success, NumericalIssue when A is not positive definite, or
  // InvalidInput when no analysis of this pattern was made.
  void factorize(const Matrix& A);
  // A^-1 B, after a successful factorisation (B has A's row count).
  Eigen::MatrixXd solve(const Eigen::MatrixXd& B) const;

  Eigen::ComputationInfo info() const { return info_; }

 private:
  struct Supernode {
    int32_t first = 0;  // its columns: first to end - 1
    int32_t end = 0;
    int32_t parent = -1;    // the supernode holding the parent of its last column; -1 at a root
    int64_t rowsBegin = 0;  // its rows below its columns, in rows_
    int64_t rowsEnd = 0;
    int64_t values = 0;  // its columns of L, dense, column by column from its first row, in values_
    int32_t columns() const { return end - first; }
    int32_t rowsBelow() const { return static_cast<int32_t>(rowsEnd - rowsBegin); }
  };
  // An entry of A's lower triangle in the new order: its row (at least its
  // column) and its place in A's values.
  struct Entry {
    int32_t row;
    int64_t source;
  };
  struct Front;

  void orderAndLayOut(const Matrix& A, std::vector<int32_t>& order);
  void formSupernodes(const std::vector<int32_t>& parent, const std::vector<int32_t>& columnCounts);
  void gatherRows();
  bool forEachUnitOfWork(const std::function<bool(int32_t first, int32_t last, Front& front)>& factor) const;
  // Factors the supernode; false when its diagonal block is not positive definite.
  bool factorSupernode(int32_t s, const Matrix& A, Front& front, std::vector<Eigen::MatrixXd>& updates);

  Eigen::Index size_ = 0;
  Eigen::Index analysedNonZeros_ = -1;
  std::vector<int32_t> newOf_;  // the new place of each unknown
  std::vector<int64_t> columnStart_;
  std::vector<Entry> entries_;  // A's lower triangle, by new column
  std::vector<Supernode> supernodes_;
  std::vector<int32_t> children_;  // the child supernodes of each, from childStart_
  std::vector<int32_t> childStart_;
  std::vector<int32_t> rows_;
  int64_t valueCount_ = 0;
  std::optional<ScratchArray<double>> values_;
  Eigen::ComputationInfo info_ = Eigen::InvalidInput;
};

}  // namespace volcore::kernels
