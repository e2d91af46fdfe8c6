// The repair passes on faces and edges: invalid and duplicated faces against
// tables and an oracle written here, the removal of marked faces, the
// splitting of non-manifold edges, and the topology cache they leave against
// a fresh build.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <vector>

#include "RepairFixtures.h"
#include "parallel/ParallelThreadCount.h"
#include "repair/RepairAlgo.h"

namespace volcore {
namespace {

using repairtest::ExpectCacheMatchesFreshBuild;
using repairtest::ExpectLinksMatchFreshBuild;
using repairtest::FixtureMesh;
using repairtest::RepairOf;

using Faces = std::vector<std::array<int32_t, 3>>;

FixtureMesh meshOfFaces(const Faces& faces) {
  FixtureMesh mesh;
  for (const auto& f : faces) mesh.Face(f[0], f[1], f[2]);
  return mesh;
}

// The faces as stored, marked ones complemented.
Faces facesOf(const RepairAlgo& repair) {
  Faces faces;
  for (const MIndexedTriangle& t : repair.meshTriangles) faces.push_back({t[0], t[1], t[2]});
  return faces;
}

std::vector<int32_t> markedFaces(const RepairAlgo& repair) {
  std::vector<int32_t> marked;
  for (int32_t t = 0; t < repair.faceCount(); ++t) {
    if (repair.meshTriangles[t].IsDeleted()) marked.push_back(t);
  }
  return marked;
}

struct MarkCase {
  const char* name;
  Faces faces;
  int32_t invalid;
  int32_t duplicated;
  std::vector<int32_t> marked;
};

TEST(RepairPasses, MarksInvalidThenDuplicatedFaces) {
  const MarkCase cases[] = {
      {"repeated index next to a good face", {{3, 3, 7}, {3, 7, 9}}, 1, 0, {0}},
      {"each repeated pattern", {{1, 1, 2}, {1, 2, 2}, {2, 1, 2}, {1, 2, 3}}, 3, 0, {0, 1, 2}},
      {"identical invalid faces are invalid only", {{3, 3, 7}, {3, 3, 7}}, 2, 0, {0, 1}},
      {"one winding class keeps its highest face", {{1, 2, 3}, {2, 3, 1}, {3, 1, 2}}, 0, 2, {0, 1}},
      {"a face and its reverse both stay", {{1, 2, 3}, {3, 2, 1}}, 0, 0, {}},
      {"two classes on one triple", {{1, 2, 3}, {3, 2, 1}, {2, 3, 1}, {1, 3, 2}, {4, 5, 6}}, 0, 2, {0, 1}},
      {"invalid faces take no part in the duplicate search", {{1, 2, 3}, {2, 2, 3}, {2, 3, 1}}, 1, 1, {0, 1}},
  };
  for (const MarkCase& c : cases) {
    SCOPED_TRACE(c.name);
    RepairAlgo repair = RepairOf(meshOfFaces(c.faces));
    EXPECT_EQ(repair.markInvalidTrianglesAsDeleted(), c.invalid);
    EXPECT_EQ(repair.markDuplicatedTrianglesAsDeleted(), c.duplicated);
    EXPECT_EQ(markedFaces(repair), c.marked);
    for (const int32_t t : c.marked) {
      const MIndexedTriangle& face = repair.meshTriangles[t];
      EXPECT_EQ((std::array{~face[0], ~face[1], ~face[2]}), c.faces[t]) << "marking complements each index";
    }
  }
}

// Many faces over few vertices, so that buckets hold many records and
// classes many copies, against an oracle: per vertex triple and winding the
// highest face index survives. Runs on one and on eight threads, which must
// agree.
TEST(RepairPasses, DuplicateSearchKeepsTheHighestFaceOfEachClass) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int32_t> vertex(0, 40);
  FixtureMesh mesh;
  for (int i = 0; i < 60000; ++i) {
    const int32_t a = vertex(random), b = vertex(random), c = vertex(random);
    if (a != b && b != c && a != c) mesh.Face(a, b, c);
  }
  std::map<std::array<int32_t, 4>, int32_t> survivor;
  for (int32_t t = 0; t < static_cast<int32_t>(mesh.faces.size()); ++t) {
    std::array<int32_t, 3> s{mesh.faces[t][0], mesh.faces[t][1], mesh.faces[t][2]};
    // A rotation keeps the winding: rotate the smallest index first.
    std::rotate(s.begin(), std::min_element(s.begin(), s.end()), s.end());
    survivor[{s[0], std::min(s[1], s[2]), std::max(s[1], s[2]), s[1] > s[2]}] = t;
  }
  std::vector<int32_t> expected;
  for (int32_t t = 0; t < static_cast<int32_t>(mesh.faces.size()); ++t) expected.push_back(t);
  for (const auto& [key, t] : survivor) expected.erase(std::find(expected.begin(), expected.end(), t));

  for (const unsigned threads : {1u, 8u}) {
    ScopedParallelThreadCount threadCount(threads);
    RepairAlgo repair = RepairOf(mesh);
    EXPECT_EQ(repair.markDuplicatedTrianglesAsDeleted(), static_cast<int32_t>(expected.size()));
    EXPECT_EQ(markedFaces(repair), expected) << threads << " threads";
  }
}

TEST(RepairPasses, RemovalFillsGapsFromTheEnd) {
  // (A, x, B, x, C) with x marked gives (A, C, B).
  RepairAlgo repair = RepairOf(meshOfFaces({{0, 1, 2}, {3, 4, 5}, {6, 7, 8}, {3, 4, 5}, {9, 10, 11}}));
  repair.meshTriangles[1].ToggleDeleted();
  repair.meshTriangles[3].ToggleDeleted();
  EXPECT_EQ(repair.removeTrianglesMarkedAsDeleted(true, false), 2);
  EXPECT_EQ(facesOf(repair), (Faces{{0, 1, 2}, {9, 10, 11}, {6, 7, 8}}));
  EXPECT_EQ(repair.topology.oppositeHalfEdges.size(), 9u);

  RepairAlgo inPlace = RepairOf(meshOfFaces({{0, 1, 2}, {3, 4, 5}}));
  inPlace.meshTriangles[0].ToggleDeleted();
  EXPECT_EQ(inPlace.removeTrianglesMarkedAsDeleted(false, false), 0);
  EXPECT_EQ(markedFaces(inPlace), std::vector<int32_t>{0});
}

// Removing marked faces while the cache follows leaves its links, corner
// counts and ring counts as a fresh build over the remaining faces would, on
// every kind of edge the removal touches. (The border count keeps the border
// half-edges of removed faces: the repair rebuilds the cache after removals.)
TEST(RepairPasses, RemovalKeepsTheCacheCurrent) {
  FixtureMesh mesh;
  mesh.Cube({0, 0, 0}, 1);
  mesh.Cube({1, 1, 0}, 1);                     // shares one edge: a ring of four
  mesh.Face({0, 0, 0}, {1, 0, 0}, {0, 0, 1});  // a third face on a cube edge
  mesh.Face(0, 1, 2);                          // a copy of face 0: same-way pairs
  for (const std::vector<int32_t>& marked : std::vector<std::vector<int32_t>>{
           {0}, {3, 25}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {12, 13, 14, 15, 16, 17, 24}, {24, 25}}) {
    RepairAlgo repair = RepairOf(mesh);
    for (const int32_t t : marked) repair.meshTriangles[t].ToggleDeleted();
    EXPECT_EQ(repair.removeTrianglesMarkedAsDeleted(true, true), static_cast<int32_t>(marked.size()));
    EXPECT_TRUE(markedFaces(repair).empty());
    ExpectLinksMatchFreshBuild(repair);
    const MTopoCache fresh = repairtest::FreshCacheOf(repair);
    EXPECT_EQ(repair.topology.nonManifoldCount, fresh.nonManifoldCount);
    EXPECT_EQ(repair.topology.nonOrientableCount, fresh.nonOrientableCount);
  }
}

// Two outward cubes sharing the edge from (1, 1, 0) to (1, 1, 1).
FixtureMesh cubesTouchingAlongAnEdge() {
  FixtureMesh mesh;
  mesh.Cube({0, 0, 0}, 1);
  mesh.Cube({1, 1, 0}, 1);
  return mesh;
}

TEST(RepairPasses, CubesTouchingAlongAnEdgeComeApart) {
  const FixtureMesh mesh = cubesTouchingAlongAnEdge();
  RepairAlgo repair = RepairOf(mesh);
  ASSERT_EQ(repair.topology.nonManifoldCount, 1);
  EXPECT_TRUE(repair.resolveNonManifoldEdges_level1());
  EXPECT_EQ(repair.topology.nonManifoldCount, 0);
  EXPECT_EQ(repair.topology.borderCount, 0);
  EXPECT_EQ(repair.topology.nonOrientableCount, 0);
  ExpectCacheMatchesFreshBuild(repair);

  // The first cube, met first, takes copies of the edge's two vertices; the
  // second keeps them.
  const int32_t oldCount = static_cast<int32_t>(mesh.vertices.size());
  ASSERT_EQ(repair.vertexCount(), oldCount + 2);
  const int32_t low = std::find(mesh.vertices.begin(), mesh.vertices.end(), MVec3f{1, 1, 0}) - mesh.vertices.begin();
  const int32_t high = std::find(mesh.vertices.begin(), mesh.vertices.end(), MVec3f{1, 1, 1}) - mesh.vertices.begin();
  for (int32_t t = 0; t < repair.faceCount(); ++t) {
    for (int k = 0; k < 3; ++k) {
      const int32_t v = repair.meshTriangles[t][k], original = mesh.faces[t][k];
      if (original != low && original != high)
        EXPECT_EQ(v, original);
      else
        EXPECT_EQ(v >= oldCount, t < 12) << "face " << t;
    }
  }
  for (int32_t copy = oldCount; copy < repair.vertexCount(); ++copy) {
    const MVec3f& p = repair.meshVertices[copy];
    const MVec3f& source = mesh.vertices[std::abs(p.z) < 0.5f ? low : high];
    for (int axis = 0; axis < 3; ++axis) {
      EXPECT_GE(p[axis] - source[axis], 0.9e-6f);
      EXPECT_LE(p[axis] - source[axis], 256.1e-6f);
    }
  }
}

TEST(RepairPasses, JitterRepeatsFromOneRepairToTheNext) {
  RepairAlgo first = RepairOf(cubesTouchingAlongAnEdge());
  RepairAlgo second = RepairOf(cubesTouchingAlongAnEdge());
  first.resolveNonManifoldEdges_level1();
  second.resolveNonManifoldEdges_level1();
  EXPECT_EQ(first.meshVertices, second.meshVertices);
  std::vector<int32_t> seen(256);
  for (int i = 0; i < 100000; ++i) {
    const float jitter = first.nextJitter();
    const auto step = static_cast<int32_t>(jitter * 1e6f + 0.5f);
    ASSERT_GE(step, 1);
    ASSERT_LE(step, 256);
    seen[step - 1] = 1;
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 256);
}

TEST(RepairPasses, FinsAndManifoldMeshesAreLeftAsTheyAre) {
  FixtureMesh fins;  // three free-standing triangles on the edge (0, 1)
  fins.Face(0, 1, 2);
  fins.Face(1, 0, 3);
  fins.Face(0, 1, 4);
  FixtureMesh cube;
  cube.Cube({0, 0, 0}, 1);
  FixtureMesh cubesAtACorner;
  cubesAtACorner.Cube({0, 0, 0}, 1);
  cubesAtACorner.Cube({1, 1, 1}, 1);
  for (const FixtureMesh* mesh : {&fins, &cube, &cubesAtACorner}) {
    RepairAlgo repair = RepairOf(*mesh);
    const std::vector<int32_t> opposite = repair.topology.oppositeHalfEdges;
    const int32_t nonManifold = repair.topology.nonManifoldCount;
    EXPECT_FALSE(repair.resolveNonManifoldEdges_level1());
    EXPECT_EQ(repair.meshVertices, mesh->vertices);
    EXPECT_EQ(repair.topology.oppositeHalfEdges, opposite);
    EXPECT_EQ(repair.topology.nonManifoldCount, nonManifold);
  }
}

// Whatever the splitting does to a mesh, its cache describes the edited
// faces: several solids and fans around shared edges.
TEST(RepairPasses, SplittingLeavesTheCacheAsAFreshBuild) {
  FixtureMesh threeCubes = cubesTouchingAlongAnEdge();
  threeCubes.Cube({0, 1, 0}, 1);  // shares a side with the second, an edge with the first
  FixtureMesh cubeWithFin;
  cubeWithFin.Cube({0, 0, 0}, 1);
  cubeWithFin.Face({0, 0, 0}, {1, 0, 0}, {0.5f, -1, -1});
  FixtureMesh stackedEdges = cubesTouchingAlongAnEdge();
  stackedEdges.Cube({1, 1, 1}, 1);
  stackedEdges.Cube({0, 0, 1}, 1);
  FixtureMesh pages;  // four closed tetrahedra around one edge
  for (const MVec3f apex : {MVec3f{1, 0, 0}, MVec3f{0, 1, 0}, MVec3f{-1, 0, 0}, MVec3f{0, -1, 0}}) {
    const MVec3f a{0, 0, 0}, b{0, 0, 1}, c = apex + MVec3f{0.2f * apex.y, -0.2f * apex.x, 0.5f};
    pages.Face(a, b, apex);
    pages.Face(b, c, apex);
    pages.Face(a, apex, c);
    pages.Face(a, c, b);
  }
  for (const FixtureMesh* mesh : {&threeCubes, &cubeWithFin, &stackedEdges, &pages}) {
    RepairAlgo repair = RepairOf(*mesh);
    EXPECT_GT(repair.topology.nonManifoldCount, 0);
    repair.resolveNonManifoldEdges_level1();
    ExpectCacheMatchesFreshBuild(repair);
  }
}

}  // namespace
}  // namespace volcore
