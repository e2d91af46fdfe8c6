#include "files/writeBin.h"

#include <bit>
#include <cstdint>

namespace volcore {

static_assert(std::endian::native == std::endian::little, "the binary mesh format is little-endian");

namespace {

// Writes the rows of a row-major matrix in one go when they lie back to back
// in memory, else row by row. True when every byte was written.
template <class Derived>
[[nodiscard]] bool writeRows(FILE* file, const Eigen::DenseBase<Derived>& matrix) {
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

}  // namespace

bool writeBin(FILE* file, kernels::VerticesRef V, kernels::FacesRef F, uint32_t value) {
  const int64_t indexCount = 3 * int64_t{F.rows()};
  const int64_t floatCount = 3 * int64_t{V.rows()};
  if (indexCount > INT32_MAX || floatCount > INT32_MAX) {
    std::fclose(file);
    return false;
  }
  const int32_t header[5] = {2, 12, static_cast<int32_t>(indexCount), static_cast<int32_t>(floatCount),
                             static_cast<int32_t>(value)};
  const bool written = std::fwrite(header, sizeof header, 1, file) == 1 && writeRows(file, F) && writeRows(file, V) &&
                       std::fflush(file) == 0;
  // The close must succeed too: it may be the write that meets a full disk.
  const bool closed = std::fclose(file) == 0;
  return written && closed;
}

}  // namespace volcore
