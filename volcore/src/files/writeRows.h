// Writes the rows of a row-major matrix to a file in one go when they lie
// back to back in memory, else row by row. True when every byte was written.
#pragma once

#include <Eigen/Core>

#include <cstdio>

template <class Derived>
bool writeRows(FILE* file, const Eigen::DenseBase<Derived>& matrix) {
  using Scalar = typename Derived::Scalar;
  const size_t rowValues = static_cast<size_t>(matrix.cols());
  if (matrix.rows() == 0) return true;
  if (matrix.outerStride() == matrix.cols()) {
    const size_t values = rowValues * static_cast<size_t>(matrix.rows());
    return std::fwrite(matrix.derived().data(), sizeof(Scalar), values, file) == values;
  }
  for (Eigen::Index row = 0; row < matrix.rows(); ++row) {
    if (std::fwrite(&matrix.derived().coeffRef(row, 0), sizeof(Scalar), rowValues, file) != rowValues) return false;
  }
  return true;
}
