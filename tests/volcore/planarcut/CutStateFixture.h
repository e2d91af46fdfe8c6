// A planar cut state brought up to date the way the protocol does it, a prism
// with a vertex ring that can be put exactly on the cut plane, and the checks
// the cut's meshes share: closure by index, area and volume.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>
#include <utility>
#include <vector>

#include "CutTestMeshes.h"
#include "T3D/MIndexedTriangle.h"
#include "T3D/MOrthoMat4f.h"
#include "planarcut/SliceMesh.h"
#include "planarcut/SlicePlane.h"

namespace volcore::cut_test {

// The regular n-gon of circumradius r around the z axis extruded through the
// given heights (increasing), one vertex ring per height, closed by a fan at
// each end, facing outward.
inline TestMesh RingedPrism(int n, float r, const std::vector<float>& heights, MVec3f center = {0, 0, 0}) {
  TestMesh prism;
  for (const float z : heights) {
    for (int i = 0; i < n; ++i) {
      const double angle = 2 * std::numbers::pi * i / n;
      prism.AddVertex(center + MVec3f{float(r * std::cos(angle)), float(r * std::sin(angle)), z});
    }
  }
  const auto rings = static_cast<int32_t>(heights.size());
  const int32_t bottom = prism.AddVertex(center + MVec3f{0, 0, heights.front()});
  const int32_t top = prism.AddVertex(center + MVec3f{0, 0, heights.back()});
  const auto at = [n](int32_t ring, int32_t i) { return ring * n + i % n; };
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t ring = 0; ring + 1 < rings; ++ring) {
      prism.AddTriangle(at(ring, i), at(ring, i + 1), at(ring + 1, i + 1));
      prism.AddTriangle(at(ring, i), at(ring + 1, i + 1), at(ring + 1, i));
    }
    prism.AddTriangle(bottom, at(0, i + 1), at(0, i));
    prism.AddTriangle(top, at(rings - 1, i), at(rings - 1, i + 1));
  }
  return prism;
}

// The area of that n-gon.
inline double RegularPolygonArea(int n, double r) { return 0.5 * n * r * r * std::sin(2 * std::numbers::pi / n); }

// A translation as a model matrix.
inline MOrthoMat4f Translation(float x, float y, float z) {
  MOrthoMat4f m = MMat4fBase::s_identity;
  m[12] = x;
  m[13] = y;
  m[14] = z;
  return m;
}

// The square plane of half side 100 through z, normal +z.
inline TestMesh HorizontalPlane(float z) { return HorizontalSquare({0, 0, z}, 100); }

// A cut of `model` by `planeMesh` under a model matrix, updated with every
// cap selected. The meshes are kept for the cut, which borrows them.
struct CutState {
  TestMesh model;
  TestMesh planeMesh;
  SlicePlane plane;
  SliceMesh cut;

  CutState(TestMesh modelMesh, TestMesh planeOf, const MOrthoMat4f& matrix = MMat4fBase::s_identity)
      : model(std::move(modelMesh)), planeMesh(std::move(planeOf)) {
    cut.Initialize(model.View(), matrix);
    plane.BuildFromMesh(planeMesh.View());
    cut.Update(plane);
  }
};

// Directed edges of a triangle list, with their multiplicity.
inline std::map<std::pair<int32_t, int32_t>, int> DirectedEdges(const std::vector<MIndexedTriangle>& triangles) {
  std::map<std::pair<int32_t, int32_t>, int> edges;
  for (const MIndexedTriangle& t : triangles) {
    for (int k = 0; k < 3; ++k) ++edges[{t[k], t[(k + 1) % 3]}];
  }
  return edges;
}

// Whether every directed edge appears once and its reverse once: a closed,
// consistently oriented surface by index.
inline bool ClosedByIndex(const std::vector<MIndexedTriangle>& triangles) {
  const auto edges = DirectedEdges(triangles);
  for (const auto& [edge, count] : edges) {
    const auto reverse = edges.find({edge.second, edge.first});
    if (count != 1 || reverse == edges.end() || reverse->second != 1) return false;
  }
  return true;
}

inline MVec3f TriangleNormal(const std::vector<MVec3f>& vertices, const MIndexedTriangle& t) {
  return (vertices[t[1]] - vertices[t[0]]).Cross(vertices[t[2]] - vertices[t[0]]);
}

// The volume a closed surface encloses (positive when it faces outward).
inline double EnclosedVolume(const std::vector<MVec3f>& vertices, const std::vector<MIndexedTriangle>& triangles) {
  double volume = 0;
  for (const MIndexedTriangle& t : triangles) {
    const MVec3f& a = vertices[t[0]];
    const MVec3f& b = vertices[t[1]];
    const MVec3f& c = vertices[t[2]];
    volume +=
        (double(a.x) * (double(b.y) * c.z - double(b.z) * c.y) - double(a.y) * (double(b.x) * c.z - double(b.z) * c.x) +
         double(a.z) * (double(b.x) * c.y - double(b.y) * c.x)) /
        6;
  }
  return volume;
}

}  // namespace volcore::cut_test
