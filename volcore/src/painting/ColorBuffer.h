// The colour buffer: one byte per vertex, owned by JS and changed in place by
// the painting operations, each byte combined with a keep mask and a value.
// Also the preparation and disabling of painting on a Geometry's Mesh.
#pragma once

#include <cstdint>

#include "mesh/TempJSMesh.h"

namespace volcore {

struct Mesh;

// The keep mask and value of one call: painting sets byte b to
// (b AND keep) OR value, so the bits of keep stay and every other bit takes
// the value's bit. Painting twice gives what painting once gives.
struct ColorPaint {
  uint8_t keep = 0;
  // Already reduced to value AND NOT keep.
  uint8_t value = 0;

  // Only the low 8 bits of each JS number count.
  static ColorPaint FromMasks(uint32_t keep, uint32_t value) {
    const auto keepByte = static_cast<uint8_t>(keep);
    return {keepByte, static_cast<uint8_t>(value & ~keepByte & 0xFFu)};
  }
  void Paint(uint8_t& byte) const { byte = static_cast<uint8_t>((byte & keep) | value); }
};

// A colour buffer borrowed from JS for one call.
struct ColorBuffer {
  uint8_t* bytes = nullptr;
  uint64_t length = 0;

  // Throws OperationError unless the buffer holds a byte for each of
  // vertexCount vertices; every painting operation calls it before it paints.
  void RequireBytesFor(uint64_t vertexCount) const;
};

// Paints every vertex of the view, the bytes split over the hardware threads
// in disjoint ranges.
void clearColors(const TempJSMesh& view, const ColorBuffer& colors, ColorPaint paint);

// Builds the topology cache of the view's Mesh (corner lists, opposite
// half-edges) when it has none and records the buffers it describes; a
// built cache is kept unchanged. Throws OperationError when a triangle index
// lies outside the vertices.
void prepareColors(const TempJSMesh& view);

// Empties the Mesh's colour matrix and clears its colour-enabled flag.
void disableColors(Mesh& mesh);

}  // namespace volcore
