// Small meshes for the repair engine's tests and the check that its edited
// topology cache describes the edited faces as a fresh build would.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <vector>

#include "repair/RepairAlgo.h"

namespace volcore::repairtest {

// A mesh built face by face; vertices at equal positions are shared.
struct FixtureMesh {
  std::vector<MVec3f> vertices;
  std::vector<MIndexedTriangle> faces;

  int32_t Vertex(const MVec3f& p) {
    const auto found = std::find(vertices.begin(), vertices.end(), p);
    if (found != vertices.end()) return static_cast<int32_t>(found - vertices.begin());
    vertices.push_back(p);
    return static_cast<int32_t>(vertices.size()) - 1;
  }
  void Face(const MVec3f& a, const MVec3f& b, const MVec3f& c) { faces.push_back({{Vertex(a), Vertex(b), Vertex(c)}}); }
  // Faces by index, on vertices that already exist or are added as needed
  // (at distinct made-up positions).
  void Face(int32_t a, int32_t b, int32_t c) {
    for (const int32_t v : {a, b, c}) {
      while (static_cast<int32_t>(vertices.size()) <= v)
        vertices.push_back({static_cast<float>(vertices.size()), 0, 0});
    }
    faces.push_back({{a, b, c}});
  }
  // An axis-aligned box from `min` to `max`, two triangles per side, facing
  // outwards (inwards with `inward`).
  void Box(const MVec3f& min, const MVec3f& max, bool inward = false) {
    const auto corner = [&](int bits) {
      return MVec3f{bits & 1 ? max.x : min.x, bits & 2 ? max.y : min.y, bits & 4 ? max.z : min.z};
    };
    // Each side as four corners counter-clockwise seen from outside.
    static constexpr int kSides[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                         {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& side : kSides) {
      const MVec3f a = corner(side[0]), b = corner(side[1]), c = corner(side[2]), d = corner(side[3]);
      if (inward) {
        Face(a, c, b);
        Face(a, d, c);
      } else {
        Face(a, b, c);
        Face(a, c, d);
      }
    }
  }
  void Cube(const MVec3f& min, float size, bool inward = false) { Box(min, min + MVec3f{size, size, size}, inward); }
};

// A repair engine holding a copy of the mesh, its topology built.
inline RepairAlgo RepairOf(const FixtureMesh& mesh) {
  RepairAlgo repair;
  repair.initMesh(static_cast<int32_t>(3 * mesh.vertices.size()), static_cast<int32_t>(3 * mesh.faces.size()),
                  reinterpret_cast<const float*>(mesh.vertices.data()),
                  reinterpret_cast<const int32_t*>(mesh.faces.data()));
  repair.BuildTopologyCache();
  return repair;
}

// Half-edge h's link in a cache: itself for a partner pair or a border, the
// sorted members for a pair or ring of complements; empty when the links do
// not close.
inline std::vector<int32_t> LinkOf(const std::vector<int32_t>& opposite, int32_t h) {
  const int32_t link = opposite[h];
  if (link >= 0) return {link};
  std::vector<int32_t> ring{h};
  for (int32_t p = ~link; p != h; p = ~opposite[p]) {
    if (p < 0 || p >= static_cast<int32_t>(opposite.size()) || opposite[p] >= 0 || ring.size() > opposite.size())
      return {};
    ring.push_back(p);
  }
  std::sort(ring.begin(), ring.end());
  return ring;
}

// The corner count of vertex v, from the corner lists or the count table.
inline int32_t CornerCountOf(const MTopoCache& cache, int32_t v) {
  return cache.cornerLists.data.empty() ? cache.cornerLists.offsets[v] : cache.cornerLists.Count(v);
}

inline MTopoCache FreshCacheOf(const RepairAlgo& repair) {
  MTopoCache fresh;
  fresh.BuildOppositeIndices(repair.vertexCount(), repair.cornerCount(), repair.corners());
  return fresh;
}

// The repair's cache links each half-edge (rings as sets) and counts the
// corners of each vertex as a fresh build over its faces would.
inline void ExpectLinksMatchFreshBuild(const RepairAlgo& repair) {
  const MTopoCache fresh = FreshCacheOf(repair);
  const MTopoCache& cache = repair.topology;
  ASSERT_EQ(cache.oppositeHalfEdges.size(), fresh.oppositeHalfEdges.size());
  for (int32_t h = 0; h < repair.cornerCount(); ++h)
    EXPECT_EQ(LinkOf(cache.oppositeHalfEdges, h), LinkOf(fresh.oppositeHalfEdges, h)) << "half-edge " << h;
  ASSERT_EQ(cache.cornerLists.offsets.size(), fresh.cornerLists.offsets.size());
  for (int32_t v = 0; v < repair.vertexCount(); ++v)
    EXPECT_EQ(CornerCountOf(cache, v), CornerCountOf(fresh, v)) << "vertex " << v;
}

// The same, and the three edge counts agree too.
inline void ExpectCacheMatchesFreshBuild(const RepairAlgo& repair) {
  const MTopoCache fresh = FreshCacheOf(repair);
  EXPECT_EQ(repair.topology.borderCount, fresh.borderCount);
  EXPECT_EQ(repair.topology.nonManifoldCount, fresh.nonManifoldCount);
  EXPECT_EQ(repair.topology.nonOrientableCount, fresh.nonOrientableCount);
  ExpectLinksMatchFreshBuild(repair);
}

}  // namespace volcore::repairtest
