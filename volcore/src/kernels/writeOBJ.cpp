/*
 * Formats each vertex and face row into a fixed stack buffer with std::to_chars and streams the
 * lines through a BufferedFileWriter. The writer's close result is returned.
 */
#include "kernels/writeOBJ.h"

#include <charconv>
#include <cstdio>
#include <iostream>
#include <type_traits>

#include "kernels/BufferedFileWriter.h"

namespace volcore::kernels {

namespace {

// Room for a type word, three numbers of at most 24 characters and a line end.
constexpr size_t kLineBytes = 96;

template <class Row>
size_t formatLine(char (&line)[kLineBytes], char type, const Row& values, long long offset) {
  char* p = line;
  *p++ = type;
  for (int k = 0; k < 3; ++k) {
    *p++ = ' ';
    if constexpr (std::is_floating_point_v<typename Row::Scalar>) {
      p = std::to_chars(p, line + kLineBytes, values(k)).ptr;
    } else {
      // The index is widened to long long before the offset is added, so the 1-based number cannot
      // overflow the index type.
      p = std::to_chars(p, line + kLineBytes, static_cast<long long>(values(k)) + offset).ptr;
    }
  }
  *p++ = '\n';
  return static_cast<size_t>(p - line);
}

}  // namespace

bool writeOBJ(const std::string& path, const VerticesRef& V, const FacesRef& F) {
  FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) {
    std::cerr << "IOError: writeOBJ() could not open " << path << std::endl;
    return false;
  }
  BufferedFileWriter writer(file);
  char line[kLineBytes];
  for (Eigen::Index v = 0; v < V.rows(); ++v) writer.append(line, formatLine(line, 'v', V.row(v), 0));
  // Offset 1 turns F's 0-based row numbers into OBJ's 1-based vertex numbers.
  for (Eigen::Index f = 0; f < F.rows(); ++f) writer.append(line, formatLine(line, 'f', F.row(f), 1));
  return writer.close();
}

}  // namespace volcore::kernels
