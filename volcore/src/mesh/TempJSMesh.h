// A borrowed view of one mesh whose positions (x y z floats per vertex) and
// triangle indices (three int32 per triangle) live in two JS ArrayBuffers,
// plus the native state of the Geometry the call was made on. It holds no
// reference on the buffers: the JS side keeps them alive and unchanged while
// the view is in use, unless the view was given copies of its own
// (OwnCopies), which an operation that reads the whole mesh takes at entry so
// that a buffer transferred or freed by JS meanwhile cannot be read.
#pragma once

#include <cstdint>
#include <vector>

#include "parallel/ScratchArray.h"

namespace volcore {

// Replaces `copy` with the `count` items from `first`. A mesh's buffers span
// tens of megabytes: the copy asks for huge pages before it first touches
// them, which saves most of its page faults.
template <class T>
void CopyOnHugePages(const T* first, uint64_t count, std::vector<T>& copy) {
  copy.clear();
  copy.reserve(count);
  adviseHugePages(copy.data(), count * sizeof(T));
  copy.assign(first, first + count);
}

struct Mesh;

struct TempJSMesh {
  Mesh* mesh = nullptr;
  float* positions = nullptr;
  // Byte length of the positions buffer / 4, rounded down.
  uint64_t floatCount = 0;
  int32_t* indices = nullptr;
  // Byte length of the indices buffer / 4, rounded down.
  uint64_t intCount = 0;
  // Whether every index of a whole triangle addresses a vertex of the view;
  // set whenever the view is pointed at its buffers.
  bool indicesInRange = true;

  uint64_t VertexCount() const { return floatCount / 3; }
  uint64_t TriangleCount() const { return intCount / 3; }

  // Throws std::out_of_range when a triangle index lies outside the vertex
  // range; every operation that reads the indices calls it first.
  void RequireValidIndices() const;

  // Copies both buffers into memory the view owns and points the view there.
  void OwnCopies();

 private:
  std::vector<float> ownedPositions_;
  std::vector<int32_t> ownedIndices_;
};

}  // namespace volcore
