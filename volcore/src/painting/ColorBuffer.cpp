/*
 * Implements the colour-buffer length check and the three Mesh-level painting steps: painting
 * every vertex byte in parallel, building the Mesh's topology cache under its lock, and dropping
 * the colour state. clearColors checks the buffer before it writes any byte, and prepareColors
 * builds the cache once per Mesh and keeps it after that.
 */
#include "painting/ColorBuffer.h"

#include <mutex>
#include <stdexcept>

#include "analysis/analyzeMesh.h"
#include "frame/except.h"
#include "frame/log.h"
#include "mesh/Mesh.h"
#include "painting/multiplyMatrix.h"
#include "parallel/parallel_for_loop.h"

namespace volcore {

// Explicit instantiations emit multiplyMatrix for the paint and fit point/transform pairs in this
// translation unit, so other files can call them without the template body.
template PaintPoint multiplyMatrix(const PaintPoint&, const PaintTransform&);
template FitPoint multiplyMatrix(const FitPoint&, const FitTransform&);

void ColorBuffer::RequireBytesFor(uint64_t vertexCount) const {
  // One byte per vertex: 100 vertices need a length of at least 100. A longer buffer passes, and
  // its extra bytes are left untouched.
  if (length < vertexCount) throw OperationError("the colour buffer holds fewer bytes than the mesh has vertices");
}

void clearColors(const TempJSMesh& view, const ColorBuffer& colors, ColorPaint paint) {
  const uint64_t vertexCount = view.VertexCount();
  colors.RequireBytesFor(vertexCount);
  // Keeps the count inside the unsigned range the parallel loop takes and the int indices its
  // ranges use.
  if (vertexCount > UINT32_MAX / 2) throw std::length_error("too many vertices to paint");
  uint8_t* bytes = colors.bytes;
  parallel_for_loop(
      static_cast<unsigned>(vertexCount),
      [bytes, paint](int begin, int end) {
        for (int i = begin; i < end; ++i) paint.Paint(bytes[i]);
      },
      true);
}

void prepareColors(const TempJSMesh& view) {
  if (Console::logEnabled) Console::log("Prepare Colors ---->");
  Mesh& mesh = *view.mesh;
  {
    // A second prepare that runs at the same time waits here, then finds the cache built and skips
    // the build.
    std::lock_guard lock(mesh.topologyMutex);
    if (mesh.topoCache.IsEmpty()) {
      if (!view.indicesInRange) throw OperationError("triangle index out of range");
      const uint64_t corners = 3 * view.TriangleCount(), vertices = view.VertexCount();
      // The builders take int32 counts. For example, 700 million triangles give 2.1 billion
      // corners, which alone reaches INT32_MAX and is refused.
      if (corners + vertices >= INT32_MAX) throw std::length_error("too many triangles or vertices for the topology");
      const auto V = static_cast<int32_t>(vertices), I = static_cast<int32_t>(corners);
      mesh.topoCache.BuildVertexOccurencies(V, I, view.indices);
      mesh.topoCache.BuildOppositeIndices(V, I, view.indices);
      // Records which buffers the cache was built from, next to the cache itself and under the
      // same lock.
      mesh.topoCacheSource = topologySourceOf(view);
    }
  }
  if (Console::logEnabled) Console::log("<---- Prepare Colors");
}

void disableColors(Mesh& mesh) {
  mesh.colorData.resize(0, 0);
  mesh.colorEnabled = false;
}

}  // namespace volcore
