// Small meshes for the support engine's tests, built in working space (the
// engines are set up with the identity unless a test says otherwise).
#pragma once

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "T3D/MMesh.h"
#include "supports/SupportPointsAlgo.h"

namespace volcore::support_test {

inline int32_t AddVertex(MMesh& mesh, const MVec3f& p) {
  mesh.vertices.push_back(p);
  return static_cast<int32_t>(mesh.vertices.size()) - 1;
}

// Appends the triangle (a, b, c) as new vertices.
inline void AddLooseTriangle(MMesh& mesh, const MVec3f& a, const MVec3f& b, const MVec3f& c) {
  const int32_t first = static_cast<int32_t>(mesh.vertices.size());
  mesh.vertices.insert(mesh.vertices.end(), {a, b, c});
  mesh.triangles.push_back({{first, first + 1, first + 2}});
}

// Sets the engine up on the mesh; the mesh must outlive the engine's use.
inline void InitializeOn(SupportPointsAlgo& engine, const MMesh& mesh,
                         const MOrthoMat4f& matrix = MMat4fBase::s_identity) {
  engine.Initialize(mesh.Reference(), matrix, nullptr);
}

// An open cone with its tip at `tip` and its surface rising outward at
// z = slope * r, made of `rings` rings of `segments` vertices spaced
// `ringStep` apart; its faces look outward and down. Vertex 0 is the tip.
inline MMesh DownwardCone(const MVec3f& tip, int segments, int rings, float ringStep, float slope) {
  MMesh cone;
  AddVertex(cone, tip);
  for (int ring = 1; ring <= rings; ++ring) {
    const float r = ring * ringStep;
    for (int s = 0; s < segments; ++s) {
      const double angle = 2 * std::numbers::pi * s / segments;
      AddVertex(cone, tip + MVec3f{r * static_cast<float>(std::cos(angle)), r * static_cast<float>(std::sin(angle)),
                                   slope * r});
    }
  }
  const auto at = [segments](int ring, int s) { return 1 + (ring - 1) * segments + (s % segments); };
  for (int s = 0; s < segments; ++s) cone.triangles.push_back({{0, at(1, s + 1), at(1, s)}});
  for (int ring = 1; ring < rings; ++ring) {
    for (int s = 0; s < segments; ++s) {
      cone.triangles.push_back({{at(ring, s), at(ring, s + 1), at(ring + 1, s + 1)}});
      cone.triangles.push_back({{at(ring, s), at(ring + 1, s + 1), at(ring + 1, s)}});
    }
  }
  return cone;
}

// The underside of a height field over an n x n grid of unit cells: vertex
// (i, j) at (i, j, height(i, j)), two triangles per cell, looking down.
inline MMesh HeightFieldUnderside(int n, const std::function<float(int, int)>& height) {
  MMesh field;
  for (int j = 0; j <= n; ++j) {
    for (int i = 0; i <= n; ++i) AddVertex(field, {float(i), float(j), height(i, j)});
  }
  const auto at = [n](int i, int j) { return j * (n + 1) + i; };
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      field.triangles.push_back({{at(i, j), at(i, j + 1), at(i + 1, j)}});
      field.triangles.push_back({{at(i + 1, j), at(i, j + 1), at(i + 1, j + 1)}});
    }
  }
  return field;
}

}  // namespace volcore::support_test
