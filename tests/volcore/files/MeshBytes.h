// Helpers of the mesh file tests: file content built byte by byte, opened as
// a real (temporary) file, and the standard error text of a call.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "kernels/MeshMatrices.h"
#include "mesh/SharedJSMesh.h"

namespace volcore {

// Little-endian file content.
class MeshBytes {
 public:
  MeshBytes() = default;
  explicit MeshBytes(std::string text) : bytes_(std::move(text)) {}

  template <class T>
  MeshBytes& put(T value) {
    char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    bytes_.append(raw, sizeof(T));
    return *this;
  }
  MeshBytes& putInts(std::initializer_list<int32_t> values) {
    for (int32_t value : values) put(value);
    return *this;
  }
  MeshBytes& putFloats(std::initializer_list<float> values) {
    for (float value : values) put(value);
    return *this;
  }
  MeshBytes& zeros(size_t count) {
    bytes_.append(count, '\0');
    return *this;
  }
  MeshBytes& text(const std::string& text) {
    bytes_ += text;
    return *this;
  }

  const std::string& str() const { return bytes_; }
  size_t size() const { return bytes_.size(); }

  // A temporary file holding the content, positioned at its start.
  FILE* open() const { return openFile(bytes_); }

  static FILE* openFile(const std::string& content) {
    FILE* file = std::tmpfile();
    if (!content.empty()) std::fwrite(content.data(), 1, content.size(), file);
    std::rewind(file);
    return file;
  }

 private:
  std::string bytes_;
};

// Runs `call` and returns what it printed on standard error.
template <class Call>
std::string stderrOf(Call&& call) {
  testing::internal::CaptureStderr();
  call();
  return testing::internal::GetCapturedStderr();
}

// The readers' contract: whatever they answer, a mesh they accept addresses
// only its own vertices.
inline bool indicesInRange(const SharedJSMesh& mesh) {
  return mesh.F.size() == 0 || (mesh.F.minCoeff() >= 0 && mesh.F.maxCoeff() < mesh.V.rows());
}

}  // namespace volcore
