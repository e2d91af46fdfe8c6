// The engine's debug products: group and minima colours, marker octahedra at
// points and oriented by normals, the refined group meshes, and the removal of
// trailing markers from a mesh.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "supports/SupportPointsAlgo.h"

namespace volcore {
namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kYellow = 0xFFFF00;
constexpr uint32_t kRed = 0xFF0000;

MOrthoMat4f placement(float scale, const MVec3f& shift) {
  MOrthoMat4f m = MMat4fBase::s_identity;
  m[0] = m[5] = m[10] = scale;
  m[12] = shift.x;
  m[13] = shift.y;
  m[14] = shift.z;
  return m;
}

MMeshReference referenceOf(const std::vector<MVec3f>& vertices, const std::vector<MIndexedTriangle>& triangles) {
  return {static_cast<int32_t>(vertices.size()), static_cast<int32_t>(triangles.size()), vertices.data(),
          triangles.data()};
}

// An engine set up on a mesh it borrows; the mesh lives as long as the engine.
struct Engine {
  std::vector<MVec3f> vertices;
  std::vector<MIndexedTriangle> triangles;
  SupportPointsAlgo algo;

  Engine(std::vector<MVec3f> v, std::vector<MIndexedTriangle> t, const MOrthoMat4f& m = MMat4fBase::s_identity)
      : vertices(std::move(v)), triangles(std::move(t)) {
    algo.Initialize(referenceOf(vertices, triangles), m, nullptr);
  }
};

// Four triangles in a strip and an isolated vertex (5):
// t0 (0, 1, 2), t1 (1, 3, 2), t2 (3, 4, 1), t3 (4, 6, 3).
Engine strip() {
  return Engine({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 0, 0}, {9, 9, 9}, {2, 1, 0}},
                {{{0, 1, 2}}, {{1, 3, 2}}, {{3, 4, 1}}, {{4, 6, 3}}});
}

TEST(SupportDebug, EveryVertexTakesTheColourOfItsLargestGroup) {
  struct Case {
    std::vector<int32_t> faceGroups;
    std::vector<uint32_t> colours;
  };
  // Group 129 wraps to the colour of group 1 (black). Vertex 3 touches groups
  // 2, 5 and none: group 5 (yellow). Vertices 5 (no triangle) and 6 (only an
  // ungrouped one) stay white.
  const Case cases[] = {
      {{129, 2, 5, 0}, {kBlack, kBlack, kBlack, kYellow, kYellow, kWhite, kWhite}},
      {{1, 2, 5, 0}, {kBlack, kYellow, kRed, kYellow, kYellow, kWhite, kWhite}},
      {{0, 0, 0, 0}, {kWhite, kWhite, kWhite, kWhite, kWhite, kWhite, kWhite}},
  };
  for (const Case& c : cases) {
    Engine engine = strip();
    engine.algo.faceGroups = c.faceGroups;
    EXPECT_TRUE(engine.algo.FillColorsFromOverhangArea());
    EXPECT_EQ(engine.algo.vertexColors, c.colours) << "groups " << c.faceGroups[0];
  }
}

TEST(SupportDebug, MinimaAreRedOnWhite) {
  Engine engine = strip();
  EXPECT_TRUE(engine.algo.FillColorsFromMinima());
  EXPECT_EQ(engine.algo.vertexColors, std::vector<uint32_t>(7, kWhite));
  engine.algo.minimaVertices = {1, 4};
  EXPECT_TRUE(engine.algo.FillColorsFromMinima());
  EXPECT_EQ(engine.algo.vertexColors, (std::vector<uint32_t>{kWhite, kRed, kWhite, kWhite, kRed, kWhite, kWhite}));
}

TEST(SupportDebug, AMeshWithoutVerticesHasNoColours) {
  Engine engine({}, {});
  EXPECT_FALSE(engine.algo.FillColorsFromOverhangArea());
  EXPECT_FALSE(engine.algo.FillColorsFromMinima());
  EXPECT_TRUE(engine.algo.vertexColors.empty());
}

void expectNear(const MVec3f& actual, const MVec3f& expected, float tolerance, const char* what) {
  EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
  EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
  EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

void expectOctahedronTriangles(const std::vector<MIndexedTriangle>& triangles, size_t markers) {
  ASSERT_EQ(triangles.size(), 8 * markers);
  for (size_t t = 0; t < triangles.size(); ++t) {
    for (int k = 0; k < 3; ++k) EXPECT_EQ(triangles[t][k], s_sphereIndices[t % 8][k] + 6 * static_cast<int>(t / 8));
  }
}

// Markers are built at working-space points and land in input space: with a
// scale of 2 and a shift, each is the octahedron of half the radius around
// the input-space point.
TEST(SupportDebug, PointMarkersAreOctahedraMappedBackToInputSpace) {
  const MVec3f shift{10, -4, 6};
  Engine engine = Engine({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{{0, 1, 2}}}, placement(2, shift));
  const std::vector<MVec3f> inputPoints = {{1, 2, 3}, {-5, 0, 0.5f}, {0, 0, 0}};
  std::vector<MVec3f> points;
  for (const MVec3f& p : inputPoints) points.push_back(p * 2 + shift);
  ASSERT_TRUE(engine.algo.BuildPointSpheres(points));
  const std::vector<MVec3f>& vertices = engine.algo.markerVertices;
  ASSERT_EQ(vertices.size(), 18u);
  expectOctahedronTriangles(engine.algo.markerTriangles, 3);
  EXPECT_EQ(engine.algo.markerTriangles[8][0], 6);
  EXPECT_EQ(engine.algo.markerTriangles[8][1], 8);
  EXPECT_EQ(engine.algo.markerTriangles[8][2], 11);
  for (size_t i = 0; i < 3; ++i) {
    for (int k = 0; k < 6; ++k) {
      expectNear(vertices[6 * i + k], inputPoints[i] + s_sphereVertices[k] * (engine.algo.markerRadius / 2), 1e-5f,
                 "marker vertex");
    }
  }

  // An empty list keeps the markers there are.
  EXPECT_FALSE(engine.algo.BuildPointSpheres(std::vector<MVec3f>{}));
  EXPECT_FALSE(engine.algo.BuildPointSpheres(std::vector<SupportPointsAlgo::SupportPoint>{}));
  EXPECT_EQ(engine.algo.markerVertices.size(), 18u);
}

// The minima markers, and the markers of support points whose normal has no
// direction, are the plain octahedra at the positions.
TEST(SupportDebug, MinimaAndUndirectedSupportPointsGetPlainMarkers) {
  Engine engine = strip();
  const std::vector<MVec3f> points = {{1, 2, 3}, {4, 5, 6}};
  ASSERT_TRUE(engine.algo.BuildPointSpheres(points));
  const std::vector<MVec3f> plain = engine.algo.markerVertices;

  engine.algo.minimaPositions = points;
  ASSERT_TRUE(engine.algo.BuildMinimaSpheres());
  EXPECT_EQ(engine.algo.markerVertices, plain);

  const float nan = std::nanf("");
  engine.algo.supportPoints = {{points[0], {0, 0, 0}, -1}, {points[1], {1e-11f, nan, -1e-12f}, 3}};
  ASSERT_TRUE(engine.algo.BuildSupportPointsSpheres());
  EXPECT_EQ(engine.algo.markerVertices, plain);
  expectOctahedronTriangles(engine.algo.markerTriangles, 2);

  engine.algo.minimaPositions.clear();
  engine.algo.supportPoints.clear();
  EXPECT_FALSE(engine.algo.BuildMinimaSpheres());
  EXPECT_FALSE(engine.algo.BuildSupportPointsSpheres());
}

// An oriented marker reaches the radius along the normal (vertex 5) and
// against it (vertex 4), half the radius sideways on a square across it
// (vertices 0 to 3), and keeps its faces turned outward.
TEST(SupportDebug, SupportPointMarkersFollowTheirNormals) {
  Engine engine = strip();
  const float r = engine.algo.markerRadius;
  const MVec3f position{3, -2, 7};
  const std::vector<MVec3f> normals = {{0, 0, -1}, {0, 0, -2}, {1, 1, 0}, {0.3f, -0.5f, 0.8f}, {-4, 0.1f, 0.1f}};
  for (const MVec3f& normal : normals) {
    engine.algo.supportPoints = {{position, normal, -1}};
    ASSERT_TRUE(engine.algo.BuildSupportPointsSpheres());
    const std::vector<MVec3f>& v = engine.algo.markerVertices;
    ASSERT_EQ(v.size(), 6u);
    const MVec3f n = normal * (1 / normal.Length());
    expectNear(v[5], position + n * r, 1e-5f, "tip along the normal");
    expectNear(v[4], position - n * r, 1e-5f, "tip against the normal");
    for (int k = 0; k < 4; ++k) {
      const MVec3f offset = v[k] - position;
      EXPECT_NEAR(offset.Length(), r / 2, 1e-5f) << "side vertex " << k;
      EXPECT_NEAR(offset.Dot(n), 0, 1e-5f) << "side vertex " << k;
    }
    EXPECT_NEAR((v[1] - v[0]).Dot(v[3] - v[2]), 0, 1e-5f);
    for (const MIndexedTriangle& t : engine.algo.markerTriangles) {
      const MVec3f faceNormal = (v[t[1]] - v[t[0]]).Cross(v[t[2]] - v[t[0]]);
      const MVec3f centroid = (v[t[0]] + v[t[1]] + v[t[2]]) * (1.0f / 3);
      EXPECT_GT(faceNormal.Dot(centroid - position), 0) << "a face turned inward";
    }
  }
  // Straight down, vertex 0 lies towards -y and vertex 2 towards -x.
  engine.algo.supportPoints = {{position, {0, 0, -1}, -1}};
  ASSERT_TRUE(engine.algo.BuildSupportPointsSpheres());
  expectNear(engine.algo.markerVertices[0], position + MVec3f{0, -r / 2, 0}, 1e-6f, "vertex 0");
  expectNear(engine.algo.markerVertices[2], position + MVec3f{-r / 2, 0, 0}, 1e-6f, "vertex 2");
}

// A mesh to which marker triangles are appended, each with its first vertex
// (vertex positions are never compared).
struct MarkedMesh {
  std::vector<MVec3f> vertices;
  std::vector<MIndexedTriangle> triangles;

  void appendMarker(int32_t firstVertex) {
    for (const MIndexedTriangle& t : s_sphereIndices) {
      triangles.push_back({{t[0] + firstVertex, t[1] + firstVertex, t[2] + firstVertex}});
    }
    vertices.resize(vertices.size() + 6);
  }
};

TEST(SupportDebug, RemovePointSpheresStripsTrailingMarkersOnly) {
  struct Case {
    const char* name;
    int32_t vertices;
    int32_t triangles;
    std::vector<int32_t> markerFirstVertices;  // after the leading mesh
    int32_t trailingVertices;                  // unused vertices after the markers
    bool removed;
    int32_t remainingVertices;
    int32_t remainingTriangles;
  };
  const Case cases[] = {
      {"one octahedron alone", 0, 0, {0}, 0, false, 6, 8},
      {"a mesh followed by two", 8, 12, {8, 14}, 0, true, 8, 12},
      {"three octahedra alone: one stays", 0, 0, {0, 6, 12}, 0, true, 6, 8},
      {"a marker one vertex off", 8, 12, {7}, 0, false, 14, 20},
      {"a marker before an unused last vertex", 8, 12, {8}, 1, false, 15, 20},
      {"only the trailing marker matches", 8, 12, {7, 14}, 0, true, 14, 20},
  };
  for (const Case& c : cases) {
    MarkedMesh mesh;
    mesh.vertices.resize(c.vertices);
    for (int32_t t = 0; t < c.triangles; ++t) mesh.triangles.push_back({{t % 8, (t + 1) % 8, (t + 2) % 8}});
    for (const int32_t first : c.markerFirstVertices) mesh.appendMarker(first);
    mesh.vertices.resize(mesh.vertices.size() + c.trailingVertices);
    MMeshReference view = referenceOf(mesh.vertices, mesh.triangles);
    EXPECT_EQ(SupportPointsAlgo::RemovePointSpheres(view), c.removed) << c.name;
    EXPECT_EQ(view.vertexCount, c.remainingVertices) << c.name;
    EXPECT_EQ(view.triangleCount, c.remainingTriangles) << c.name;
  }
}

// A 2 x 2 square facing down, placed by a shift: its refined mesh comes back
// in input space with every edge at most 0.5 and the same area.
TEST(SupportDebug, OverhangMeshesAreTheRefinedGroupsInInputSpace) {
  const std::vector<MVec3f> square = {{0, 0, 3}, {2, 0, 3}, {2, 2, 3}, {0, 2, 3}};
  Engine engine(square, {{{0, 2, 1}}, {{0, 3, 2}}}, placement(1, {10, 20, 30}));
  ASSERT_TRUE(engine.algo.ComputeOverhangGroups());
  ASSERT_EQ(engine.algo.groupCount, 1);
  ASSERT_TRUE(engine.algo.BuildOverhangMeshes());
  ASSERT_EQ(engine.algo.overhangMeshes.size(), 1u);
  const MMesh& refined = engine.algo.overhangMeshes[0];
  ASSERT_GT(refined.triangles.size(), 2u);
  double area = 0;
  for (const MIndexedTriangle& t : refined.triangles) {
    const MVec3f p[3] = {refined.vertices[t[0]], refined.vertices[t[1]], refined.vertices[t[2]]};
    for (int k = 0; k < 3; ++k) {
      EXPECT_LE((p[(k + 1) % 3] - p[k]).SquaredLength(), 0.25f + 1e-5f);
      EXPECT_FLOAT_EQ(p[k].z, 3);
      EXPECT_TRUE(p[k].x >= 0 && p[k].x <= 2 && p[k].y >= 0 && p[k].y <= 2) << p[k].x << " " << p[k].y;
    }
    area += 0.5 * (p[1] - p[0]).Cross(p[2] - p[0]).Length();
  }
  EXPECT_NEAR(area, 4, 1e-4);

  // Turned upward there is no group and nothing to build.
  Engine upward(square, {{{0, 1, 2}}, {{0, 2, 3}}});
  ASSERT_TRUE(upward.algo.ComputeOverhangGroups());
  EXPECT_FALSE(upward.algo.BuildOverhangMeshes());
  EXPECT_TRUE(upward.algo.overhangMeshes.empty());
}

}  // namespace
}  // namespace volcore
