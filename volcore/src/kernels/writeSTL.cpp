/*
 * Writes binary STL through a BufferedFileWriter: an 80-byte zeroed header, a 32-bit face count,
 * then per face the normal, three corners and a zero 16-bit attribute.
 */
#include "kernels/writeSTL.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <iostream>

#include "kernels/BufferedFileWriter.h"
#include "kernels/face_corners.h"

// Floats and integers are appended as their in-memory bytes, so they only match the file's
// little-endian layout on such a machine.
static_assert(std::endian::native == std::endian::little, "binary STL is little-endian");

namespace volcore::kernels {

bool writeSTL(const std::string& path, const VerticesRef& V, const FacesRef& F, const VerticesRef& N) {
  // The count field holds 32 bits, and each face needs its own normal row; either failure returns
  // false before any file is opened.
  if (F.rows() > UINT32_MAX || N.rows() != F.rows()) return false;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    std::cerr << "IOError: " << path << " could not be opened for writing." << std::endl;
    return false;
  }
  BufferedFileWriter writer(file);
  const char header[80] = {};
  writer.append(header, sizeof header);
  const uint32_t count = static_cast<uint32_t>(F.rows());
  writer.append(&count, sizeof count);
  for (Eigen::Index f = 0; f < F.rows(); ++f) {
    // The normal, then the three corners.
    Eigen::Matrix<float, 4, 3, Eigen::RowMajor> record;
    record.row(0) = N.row(f);
    const auto corners = face_corners(V, F, f);
    for (int k = 0; k < 3; ++k) record.row(k + 1) = corners[k];
    const uint16_t attribute = 0;
    writer.append(record.data(), sizeof(float) * record.size());
    writer.append(&attribute, sizeof attribute);
  }
  return writer.close();
}

}  // namespace volcore::kernels
