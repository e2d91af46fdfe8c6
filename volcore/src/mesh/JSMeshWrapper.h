// A borrowed view of one mesh held by JS: positions (x y z floats), indices
// (three int32 per triangle) and optional per-vertex bytes, each with its
// element count, plus the native state of the Geometry. Owns nothing;
// copyable by value.
#pragma once

#include <cstdint>

namespace volcore {

struct Mesh;

class JSMeshWrapper {
 public:
  JSMeshWrapper(float* vertexArray, uint64_t vertexArraySize, int32_t* indexArray, uint64_t indexArraySize, Mesh* mesh);
  JSMeshWrapper(float* vertexArray, uint64_t vertexArraySize, int32_t* indexArray, uint64_t indexArraySize,
                uint8_t* vertexDataArray, uint64_t vertexDataArraySize, Mesh* mesh);

  Mesh* mesh() const { return mesh_; }
  float* vertexArray() const { return vertexArray_; }
  uint64_t vertexArraySize() const { return vertexArraySize_; }
  int32_t* indexArray() const { return indexArray_; }
  uint64_t indexArraySize() const { return indexArraySize_; }
  uint8_t* vertexDataArray() const { return vertexDataArray_; }
  uint64_t vertexDataArraySize() const { return vertexDataArraySize_; }

  // Floats / 3.
  uint64_t getVertexCount() const { return vertexArraySize_ / 3; }
  // The number of integers (not triangles).
  uint64_t getIndexCount() const { return indexArraySize_; }
  uint64_t getVertexDataCount() const { return vertexDataArraySize_; }

  // Writes the sizes and counts to standard output.
  void printStats() const;

 private:
  Mesh* mesh_;
  float* vertexArray_;
  uint64_t vertexArraySize_;
  int32_t* indexArray_;
  uint64_t indexArraySize_;
  uint8_t* vertexDataArray_;
  uint64_t vertexDataArraySize_;
};

}  // namespace volcore
