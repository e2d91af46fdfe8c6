// The closed meshes of a cut: what each mesh holds when every cap is left
// open, the counts and placement of section vertices, crossing pieces and
// fills of closed caps, the mesh of the reserved part, vertices where two
// parts touch at a corner, and the independence of the result from the
// number of threads the passes are split over.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "CutTestMeshes.h"
#include "frame/log.h"
#include "parallel/ParallelThreadCount.h"
#include "planarcut/PlanarCutAlgo.h"

namespace volcore {
namespace {

using cut_test::Box;
using cut_test::HorizontalSquare;
using cut_test::TestMesh;

using PositionTriangle = std::array<float, 9>;

// A mesh's triangles by the positions of their corners, in corner order,
// sorted: equal for meshes that differ only in vertex numbering.
std::vector<PositionTriangle> meshingPositionTriangles(const std::vector<MVec3f>& vertices,
                                                       const std::vector<MIndexedTriangle>& triangles) {
  std::vector<PositionTriangle> result;
  for (const MIndexedTriangle& t : triangles) {
    PositionTriangle corners{};
    for (int k = 0; k < 3; ++k) {
      const MVec3f& p = vertices[t[k]];
      corners[3 * k] = p.x, corners[3 * k + 1] = p.y, corners[3 * k + 2] = p.z;
    }
    result.push_back(corners);
  }
  std::sort(result.begin(), result.end());
  return result;
}

std::vector<std::array<float, 3>> meshingSortedPositions(const std::vector<MVec3f>& vertices) {
  std::vector<std::array<float, 3>> result;
  for (const MVec3f& p : vertices) result.push_back({p.x, p.y, p.z});
  std::sort(result.begin(), result.end());
  return result;
}

// Whether every directed edge of the mesh is met exactly once the other way.
bool meshingClosedByIndex(const MMesh& mesh) {
  std::map<std::pair<int32_t, int32_t>, int> edges;
  for (const MIndexedTriangle& t : mesh.triangles) {
    for (int k = 0; k < 3; ++k) ++edges[{t[k], t[(k + 1) % 3]}];
  }
  for (const auto& [edge, count] : edges) {
    const auto opposite = edges.find({edge.second, edge.first});
    if (count != 1 || opposite == edges.end() || opposite->second != 1) return false;
  }
  return true;
}

template <class Item>
bool meshingSameBytes(const std::vector<Item>& a, const std::vector<Item>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Item)) == 0);
}

double meshingVolume(const MMesh& mesh) {
  double volume = 0;
  for (const MIndexedTriangle& t : mesh.triangles) {
    const MVec3f &a = mesh.vertices[t[0]], &b = mesh.vertices[t[1]], &c = mesh.vertices[t[2]];
    volume +=
        (double{a.x} * (double{b.y} * c.z - double{b.z} * c.y) - double{a.y} * (double{b.x} * c.z - double{b.z} * c.x) +
         double{a.z} * (double{b.x} * c.y - double{b.y} * c.x)) /
        6;
  }
  return volume;
}

// A torus of ring radius R and tube radius r around the axis through the
// origin along `axis` (0 x, 1 y, 2 z), nu × nv samples, facing outward.
TestMesh meshingTorus(float R, float r, int nu, int nv, int axis) {
  TestMesh torus;
  for (int j = 0; j < nv; ++j) {
    for (int i = 0; i < nu; ++i) {
      const double theta = 2 * M_PI * i / nu, phi = 2 * M_PI * j / nv;
      const double d = R + r * std::cos(phi);
      const MVec3f p{static_cast<float>(d * std::cos(theta)), static_cast<float>(d * std::sin(theta)),
                     static_cast<float>(r * std::sin(phi))};
      // A rotation taking the z axis to the asked one.
      torus.AddVertex(axis == 2 ? p : (axis == 1 ? MVec3f{p.y, p.z, p.x} : MVec3f{p.z, p.x, p.y}));
    }
  }
  auto at = [&](int i, int j) { return (j % nv) * nu + (i % nu); };
  for (int j = 0; j < nv; ++j) {
    for (int i = 0; i < nu; ++i) {
      torus.AddTriangle(at(i, j), at(i + 1, j), at(i + 1, j + 1));
      torus.AddTriangle(at(i, j), at(i + 1, j + 1), at(i, j + 1));
    }
  }
  return torus;
}

// Cuts the mesh by the plane z = height with the cut object (every cap
// selected, or as selected) and returns the result meshes.
std::vector<MMesh> meshingCut(PlanarCutAlgo& cut, TestMesh& mesh, float height,
                              const std::vector<uint8_t>* selection = nullptr) {
  TestMesh plane = HorizontalSquare({0, 0, height}, 100);
  cut.Initialize(std::make_unique<TempJSMesh>(mesh.View()), MMat4fBase::s_identity);
  cut.slicePlane.BuildFromMesh(plane.View());
  cut.sliceMesh.InvalidateSlicing();
  cut.sliceMesh.Update(cut.slicePlane);
  if (selection != nullptr) {
    EXPECT_TRUE(cut.sliceMesh.SetCapsSelection(*selection));
    cut.sliceMesh.Update(cut.slicePlane);
  }
  cut.slicePlugs.Update(cut.slicePlane, cut.sliceMesh);
  std::vector<MMesh> meshes;
  cut.GetResultingMeshes(meshes, MMat4fBase::s_identity);
  return meshes;
}

class MeshingTest : public ::testing::Test {
 protected:
  void SetUp() override { Console::logEnabled = false; }
  void TearDown() override { Console::logEnabled = true; }

  std::vector<MMesh> Cut(TestMesh& mesh, float height, const std::vector<uint8_t>* selection = nullptr) {
    return meshingCut(cut_, mesh, height, selection);
  }

  PlanarCutAlgo cut_;
};

TEST_F(MeshingTest, APlaneMissingTheMeshGivesNoMesh) {
  TestMesh box = Box({0, 0, 0}, {1, 1, 1});
  EXPECT_TRUE(Cut(box, 5).empty());
}

// With every cap open, the one part holds the input triangles whole, in
// their corner order; the unused vertex goes to the reserved part's mesh.
TEST_F(MeshingTest, OpenCapsGiveTheInputTrianglesWhole) {
  TestMesh model = Box({0, 0, 0}, {1, 1, 1});
  model.Append(Box({3, 0, 0}, {4, 1, 1}));
  model.AddVertex({9, 9, 9});
  const std::vector<uint8_t> noCap{0, 0};
  const std::vector<MMesh> meshes = Cut(model, 0.5f, &noCap);
  // The two boxes stay two parts.
  ASSERT_EQ(meshes.size(), 3u);
  ASSERT_EQ(meshes[0].vertices.size(), 1u);
  EXPECT_EQ(meshes[0].triangles.size(), 0u);
  EXPECT_EQ(meshes[0].vertices[0].x, 9);
  std::vector<MVec3f> inputVertices(model.positions.size() / 3);
  std::copy(model.positions.begin(), model.positions.end(), &inputVertices[0].x);
  std::vector<MIndexedTriangle> inputTriangles(model.indices.size() / 3);
  std::copy(model.indices.begin(), model.indices.end(), &inputTriangles[0][0]);
  std::vector<PositionTriangle> expected = meshingPositionTriangles(inputVertices, inputTriangles);
  std::vector<PositionTriangle> both = meshingPositionTriangles(meshes[1].vertices, meshes[1].triangles);
  const std::vector<PositionTriangle> second = meshingPositionTriangles(meshes[2].vertices, meshes[2].triangles);
  both.insert(both.end(), second.begin(), second.end());
  std::sort(both.begin(), both.end());
  EXPECT_EQ(both, expected);
  EXPECT_EQ(meshes[1].vertices.size() + meshes[2].vertices.size(), inputVertices.size() - 1);
}

// One closed cap: each part gains its own copy of the n section vertices;
// a crossed triangle gives one piece on the side of its lone corner and two
// on the other; the two fills (n − 2 triangles each, no hole) face opposite
// ways.
TEST_F(MeshingTest, OneClosedCapAddsSectionVerticesPiecesAndOppositeFills) {
  TestMesh box = Box({0, 0, 0}, {1, 1, 1});
  const std::vector<MMesh> meshes = Cut(box, 0.25f);
  ASSERT_EQ(meshes.size(), 3u);
  // The oracle from the input: crossed triangles, corners below, whole ones.
  int crossed = 0, cornersBelow = 0, wholeAbove = 0, wholeBelow = 0;
  for (size_t t = 0; t < box.indices.size(); t += 3) {
    int below = 0;
    for (int k = 0; k < 3; ++k) below += box.positions[3 * box.indices[t + k] + 2] < 0.25f ? 1 : 0;
    if (below == 0) ++wholeAbove;
    if (below == 3) ++wholeBelow;
    if (below == 1 || below == 2) ++crossed, cornersBelow += below;
  }
  ASSERT_EQ(crossed, 8);
  const MMesh& above = meshes[1].vertices[0].z > 0.25f ? meshes[1] : meshes[2];
  const MMesh& below = &above == &meshes[1] ? meshes[2] : meshes[1];
  const size_t n = static_cast<size_t>(crossed);
  EXPECT_EQ(above.vertices.size(), 4 + n);
  EXPECT_EQ(below.vertices.size(), 4 + n);
  EXPECT_EQ(above.triangles.size(), wholeAbove + 3 * n - cornersBelow + (n - 2));
  EXPECT_EQ(below.triangles.size(), wholeBelow + cornersBelow + (n - 2));
  // The section vertices come after the input ones, at the same positions.
  const std::vector<MVec3f> aboveSection(above.vertices.end() - n, above.vertices.end());
  const std::vector<MVec3f> belowSection(below.vertices.end() - n, below.vertices.end());
  EXPECT_EQ(meshingSortedPositions(aboveSection), meshingSortedPositions(belowSection));
  for (const MVec3f& p : aboveSection) EXPECT_EQ(p.z, 0.25f);
  // The fills come last; reversed, the one below equals the one above.
  const std::vector<MIndexedTriangle> aboveFill(above.triangles.end() - (n - 2), above.triangles.end());
  std::vector<MIndexedTriangle> belowFill(below.triangles.end() - (n - 2), below.triangles.end());
  for (MIndexedTriangle& t : belowFill) std::swap(t[0], t[2]);
  EXPECT_EQ(meshingPositionTriangles(above.vertices, aboveFill), meshingPositionTriangles(below.vertices, belowFill));
  for (const MMesh* part : {&above, &below}) {
    EXPECT_TRUE(meshingClosedByIndex(*part));
    EXPECT_NEAR(std::abs(meshingVolume(*part)), part == &above ? 0.75 : 0.25, 1e-6);
    EXPECT_GT(meshingVolume(*part), 0);
  }
}

// A standing ring cut through its middle: two caps between the same two
// halves. The section vertices of the lower group come first in both.
TEST_F(MeshingTest, TwoCapsBetweenTheSamePartsFollowGroupOrder) {
  TestMesh ring = meshingTorus(2, 0.5f, 48, 24, 1);
  const std::vector<MMesh> meshes = Cut(ring, 0.1f);
  ASSERT_EQ(meshes.size(), 3u);
  const Slices& slices = cut_.sliceMesh.slices;
  ASSERT_EQ(slices.groups.size(), 3u);
  const size_t sectionCount = slices.vertices.size();
  for (int m = 1; m <= 2; ++m) {
    const MMesh& part = meshes[m];
    EXPECT_TRUE(meshingClosedByIndex(part));
    EXPECT_GT(meshingVolume(part), 0);
    ASSERT_GE(part.vertices.size(), sectionCount);
    const size_t first = part.vertices.size() - sectionCount;
    for (size_t j = 0; j < sectionCount; ++j) {
      const MVec3f &a = part.vertices[first + j], &b = slices.vertices[j].position;
      ASSERT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z) << "section vertex " << j;
    }
  }
}

// Two boxes touching at one corner vertex, the lower one cut: the upper box
// and the lower box's upper half each hold their own copy of that vertex,
// and every mesh is closed by its own indices.
TEST_F(MeshingTest, PartsTouchingAtAVertexEachGetACopy) {
  TestMesh model = Box({0, 0, 0}, {1, 1, 1});
  TestMesh upper = Box({1, 1, 1}, {2, 2, 2});
  const auto base = static_cast<int32_t>(model.positions.size() / 3);
  model.Append(upper);
  // Weld the upper box's corner 0 onto the lower box's corner 7.
  for (size_t i = model.indices.size() - upper.indices.size(); i < model.indices.size(); ++i)
    if (model.indices[i] == base) model.indices[i] = 7;
  const std::vector<MMesh> meshes = Cut(model, 0.5f);
  ASSERT_EQ(meshes.size(), 4u);
  std::vector<double> volumes;
  int holdingCorner = 0;
  for (size_t m = 1; m < meshes.size(); ++m) {
    const MMesh& part = meshes[m];
    EXPECT_TRUE(meshingClosedByIndex(part)) << m;
    volumes.push_back(meshingVolume(part));
    bool usesCorner = false;
    for (const MIndexedTriangle& t : part.triangles) {
      for (int k = 0; k < 3; ++k) {
        ASSERT_LT(static_cast<size_t>(t[k]), part.vertices.size());
        const MVec3f& p = part.vertices[t[k]];
        usesCorner = usesCorner || (p.x == 1 && p.y == 1 && p.z == 1);
      }
    }
    holdingCorner += usesCorner ? 1 : 0;
  }
  EXPECT_EQ(holdingCorner, 2);
  std::sort(volumes.begin(), volumes.end());
  EXPECT_NEAR(volumes[0], 0.5, 1e-6);
  EXPECT_NEAR(volumes[1], 0.5, 1e-6);
  EXPECT_NEAR(volumes[2], 1, 1e-6);
}

// Five box plugs extruding below on one cap: ten plug sides, eight to a
// vector of mark bytes. Each part keeps exactly the plug corners its pieces
// use (no vertex left unused), is closed, and gains or loses the plugs'
// portions below the plane.
TEST_F(MeshingTest, TenPlugSidesShareTwoVectorsOfMarkBytes) {
  TestMesh slab = Box({-10, -10, -2}, {10, 10, 2});
  // Plug k's boxes come after k unused vertices, so that the sides' kept
  // corners have different numbers (and their meshes different sizes).
  std::vector<TestMesh> plugMeshes;
  for (int k = 0; k < 5; ++k) {
    const float x = -8.0f + 4 * k;
    for (const auto& [lo, hi] : {std::pair{MVec3f{x - 0.5f, -0.5f, -1}, MVec3f{x + 0.5f, 0.5f, 1.5f}},
                                 std::pair{MVec3f{x - 0.7f, -0.7f, -1.2f}, MVec3f{x + 0.7f, 0.7f, 1.7f}}}) {
      TestMesh& plug = plugMeshes.emplace_back();
      for (int unused = 0; unused < k; ++unused) plug.AddVertex({x, 0, 5});
      plug.Append(Box(lo, hi));
    }
  }
  for (int k = 0; k < 5; ++k) {
    cut_.AddPlug(k, plugMeshes[2 * k].View(), plugMeshes[2 * k + 1].View(), MMat4fBase::s_identity, true, -1);
  }
  const std::vector<MMesh> meshes = Cut(slab, 0);
  ASSERT_EQ(cut_.slicePlugs.plugCaps, std::vector<int32_t>(5, 1));
  ASSERT_EQ(meshes.size(), 3u);
  double upper = 0, lower = 0;
  for (size_t m = 1; m < meshes.size(); ++m) {
    const MMesh& part = meshes[m];
    EXPECT_TRUE(meshingClosedByIndex(part)) << m;
    std::vector<bool> used(part.vertices.size(), false);
    for (const MIndexedTriangle& t : part.triangles) used[t[0]] = used[t[1]] = used[t[2]] = true;
    EXPECT_EQ(std::count(used.begin(), used.end(), false), 0) << m;
    const bool isUpper =
        std::any_of(part.vertices.begin(), part.vertices.end(), [](const MVec3f& p) { return p.z > 1; });
    (isUpper ? upper : lower) = meshingVolume(part);
  }
  // The plugs' unused vertices are not plug corners: none is kept.
  EXPECT_NEAR(upper, 800 + 5 * 1.0, 1e-3);
  EXPECT_NEAR(lower, 800 - 5 * 1.4 * 1.4 * 1.2, 1e-3);
}

// The chunks' blocks follow each other in chunk order: one cut gives the
// same meshes, byte for byte, whatever the thread count, run after run on
// new cut objects.
TEST_F(MeshingTest, OneCutGivesTheSameBytesWhateverTheThreadCount) {
  struct Model {
    const char* name;
    TestMesh mesh;
    float height;
  };
  TestMesh twoBoxes = Box({0, 0, 0}, {1, 1, 1});
  twoBoxes.Append(Box({2, 0, 0}, {3, 1, 2}));
  std::vector<Model> models{{"flat ring", meshingTorus(3, 1, 64, 32, 2), 0.3f},
                            {"standing ring", meshingTorus(3, 1, 64, 32, 0), 0.2f},
                            {"flat ring through a row of vertices", meshingTorus(3, 1, 64, 32, 2), 0},
                            {"two boxes", twoBoxes, 0.5f}};
  for (Model& model : models) {
    SCOPED_TRACE(model.name);
    std::vector<MMesh> first;
    for (const unsigned threads : {1u, 8u, 8u, 3u}) {
      SCOPED_TRACE(threads);
      const ScopedParallelThreadCount count(threads);
      PlanarCutAlgo cut;
      const std::vector<MMesh> meshes = meshingCut(cut, model.mesh, model.height);
      if (first.empty()) {
        first = meshes;
        ASSERT_GE(first.size(), 3u);
        for (size_t m = 1; m < first.size(); ++m) EXPECT_TRUE(meshingClosedByIndex(first[m]));
        continue;
      }
      ASSERT_EQ(meshes.size(), first.size());
      for (size_t m = 0; m < meshes.size(); ++m) {
        EXPECT_TRUE(meshingSameBytes(meshes[m].vertices, first[m].vertices));
        EXPECT_TRUE(meshingSameBytes(meshes[m].triangles, first[m].triangles));
      }
    }
  }
}

}  // namespace
}  // namespace volcore
