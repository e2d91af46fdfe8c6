/*
 * The constructors store the given pointers and sizes unchanged. The shorter one passes a null
 * per-vertex byte array of size 0. printStats reports the raw sizes beside the derived counts; the
 * vertex count is floats / 3 rounded down, so 10 floats give 3 vertices.
 */
#include "mesh/JSMeshWrapper.h"

#include <iostream>

namespace volcore {

JSMeshWrapper::JSMeshWrapper(float* vertexArray, uint64_t vertexArraySize, int32_t* indexArray, uint64_t indexArraySize,
                             Mesh* mesh)
    : JSMeshWrapper(vertexArray, vertexArraySize, indexArray, indexArraySize, nullptr, 0, mesh) {}

JSMeshWrapper::JSMeshWrapper(float* vertexArray, uint64_t vertexArraySize, int32_t* indexArray, uint64_t indexArraySize,
                             uint8_t* vertexDataArray, uint64_t vertexDataArraySize, Mesh* mesh)
    : mesh_(mesh),
      vertexArray_(vertexArray),
      vertexArraySize_(vertexArraySize),
      indexArray_(indexArray),
      indexArraySize_(indexArraySize),
      vertexDataArray_(vertexDataArray),
      vertexDataArraySize_(vertexDataArraySize) {}

void JSMeshWrapper::printStats() const {
  // std::endl adds one more line break and flushes standard output.
  std::cout << "Mesh statistics\n\n"
            << "Vertex array size (float) : " << vertexArraySize_ << "\nIndex array size (int) : " << indexArraySize_
            << "\nVertex data array size (uint8_t) : " << vertexDataArraySize_ << "\n\n"
            << "Vertex count : " << getVertexCount() << "\nIndex count : " << getIndexCount()
            << "\nVertex data count : " << getVertexDataCount() << "\n\n"
            << std::endl;
}

}  // namespace volcore
