// Small meshes for the planar cut's tests, held in plain buffers as JS would
// hand them over, with a borrowed view on them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "T3D/TVec3.h"
#include "mesh/IndicesInRange.h"
#include "mesh/TempJSMesh.h"

namespace volcore::cut_test {

// A view of buffers as the JS entries make it, with its index check done.
inline TempJSMesh ViewOf(float* positions, size_t floatCount, int32_t* indices, size_t intCount, Mesh* geometry) {
  TempJSMesh view;
  view.mesh = geometry;
  view.positions = positions;
  view.floatCount = floatCount;
  view.indices = indices;
  view.intCount = intCount;
  view.indicesInRange = IndicesInRange(indices, intCount, floatCount / 3);
  return view;
}

struct TestMesh {
  std::vector<float> positions;
  std::vector<int32_t> indices;

  int32_t AddVertex(const MVec3f& p) {
    positions.insert(positions.end(), {p.x, p.y, p.z});
    return static_cast<int32_t>(positions.size() / 3) - 1;
  }
  void AddTriangle(int32_t a, int32_t b, int32_t c) { indices.insert(indices.end(), {a, b, c}); }
  // Appends another mesh, its indices moved past this mesh's vertices.
  void Append(const TestMesh& other) {
    const auto base = static_cast<int32_t>(positions.size() / 3);
    positions.insert(positions.end(), other.positions.begin(), other.positions.end());
    for (int32_t index : other.indices) indices.push_back(index + base);
  }
  // The triangles in reverse orientation.
  TestMesh Flipped() const {
    TestMesh flipped = *this;
    for (size_t t = 0; t + 2 < flipped.indices.size(); t += 3)
      std::swap(flipped.indices[t + 1], flipped.indices[t + 2]);
    return flipped;
  }

  TempJSMesh View(Mesh* geometry = nullptr) {
    return ViewOf(positions.data(), positions.size(), indices.data(), indices.size(), geometry);
  }
};

// The closed box [lo, hi], two triangles per side, facing outward.
inline TestMesh Box(const MVec3f& lo, const MVec3f& hi) {
  TestMesh box;
  for (int corner = 0; corner < 8; ++corner)
    box.AddVertex({(corner & 1) ? hi.x : lo.x, (corner & 2) ? hi.y : lo.y, (corner & 4) ? hi.z : lo.z});
  // Each side as four corners counter-clockwise seen from outside.
  const int32_t sides[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto& side : sides) {
    box.AddTriangle(side[0], side[1], side[2]);
    box.AddTriangle(side[0], side[2], side[3]);
  }
  return box;
}

// The square of side 2 × half around center in the plane z = center.z, two
// triangles counter-clockwise seen from +z.
inline TestMesh HorizontalSquare(const MVec3f& center, float half) {
  TestMesh square;
  for (const auto& [dx, dy] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}})
    square.AddVertex({center.x + dx * half, center.y + dy * half, center.z});
  square.AddTriangle(0, 1, 2);
  square.AddTriangle(0, 2, 3);
  return square;
}

}  // namespace volcore::cut_test
