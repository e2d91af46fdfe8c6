// The cut mesh: its counts, the choice between the Geometry's topology cache
// and its own, and the index check.
#include <gtest/gtest.h>

#include "CutTestMeshes.h"
#include "frame/except.h"
#include "mesh/Mesh.h"
#include "planarcut/InputMesh.h"

namespace volcore {
namespace {

using cut_test::Box;
using cut_test::TestMesh;

MOrthoMat4f translation(float x, float y, float z) {
  MOrthoMat4f m = MMat4fBase::s_identity;
  m[12] = x;
  m[13] = y;
  m[14] = z;
  return m;
}

// Every half-edge of a closed cube has its pair.
void expectClosedTopology(const InputMesh& mesh) {
  ASSERT_EQ(mesh.topology->oppositeHalfEdges.size(), 3u * mesh.triangleCount);
  for (int32_t h = 0; h < 3 * mesh.triangleCount; ++h) {
    const int32_t o = mesh.topology->oppositeHalfEdges[h];
    ASSERT_GE(o, 0);
    EXPECT_EQ(mesh.topology->oppositeHalfEdges[o], h);
    EXPECT_EQ(mesh.indices[o], mesh.indices[3 * (h / 3) + (h + 1) % 3]);
  }
}

TEST(InputMeshTest, CountsTakeWholeTrianglesOnly) {
  const struct { size_t floats, ints; } cases[] = {{9, 3}, {10, 4}, {11, 5}};
  for (const auto& c : cases) {
    TestMesh mesh;
    mesh.positions.assign(c.floats, 0.5f);
    mesh.indices.assign(c.ints, 0);
    mesh.indices[1] = 1;
    mesh.indices[2] = 2;
    InputMesh input;
    input.Initialize(mesh.View(), MMat4fBase::s_identity);
    EXPECT_EQ(input.vertexCount, 3);
    EXPECT_EQ(input.triangleCount, 1);
    EXPECT_EQ(input.topology->oppositeHalfEdges.size(), 3u);
  }
}

TEST(InputMeshTest, OwnTopologyWithoutGeometry) {
  TestMesh cube = Box({0, 0, 0}, {1, 1, 1});
  InputMesh input;
  input.Initialize(cube.View(), translation(1, 2, 3));
  EXPECT_EQ(input.topology, &input.ownTopology);
  EXPECT_EQ(input.vertexCount, 8);
  EXPECT_EQ(input.triangleCount, 12);
  EXPECT_EQ(input.positions, cube.positions.data());
  EXPECT_EQ(input.indices, cube.indices.data());
  EXPECT_FLOAT_EQ(input.transform.inverse[12], -1);
  EXPECT_EQ(input.Position(7), (MVec3f{1, 1, 1}));
  expectClosedTopology(input);
}

// An empty Geometry cache is built by the cut and recorded for the Geometry's
// later operations; a cache built from the same buffers is used unchanged.
TEST(InputMeshTest, SharesTheGeometryCacheOfItsOwnMesh) {
  TestMesh cube = Box({0, 0, 0}, {1, 1, 1});
  Mesh geometry;
  InputMesh input;
  input.Initialize(cube.View(&geometry), MMat4fBase::s_identity);
  EXPECT_EQ(input.topology, &geometry.topoCache);
  EXPECT_TRUE(geometry.topoCacheSource.has_value());
  EXPECT_TRUE(input.ownTopology.IsEmpty());
  expectClosedTopology(input);

  const int32_t* built = geometry.topoCache.oppositeHalfEdges.data();
  InputMesh again;
  again.Initialize(cube.View(&geometry), MMat4fBase::s_identity);
  EXPECT_EQ(again.topology, &geometry.topoCache);
  EXPECT_EQ(geometry.topoCache.oppositeHalfEdges.data(), built);

  // Clearing leaves the shared cache as it was.
  input.Clear();
  EXPECT_EQ(input.topology, &input.ownTopology);
  EXPECT_EQ(input.triangleCount, 0);
  EXPECT_EQ(input.positions, nullptr);
  EXPECT_EQ(geometry.topoCache.oppositeHalfEdges.size(), 36u);
}

// A Geometry cache that describes other buffers (other counts, or the same
// counts with other contents) is left alone: the cut uses its own.
TEST(InputMeshTest, OwnTopologyWhenTheGeometryCacheDescribesAnotherMesh) {
  TestMesh cube = Box({0, 0, 0}, {1, 1, 1});
  TestMesh twoCubes = cube;
  twoCubes.Append(Box({2, 0, 0}, {3, 1, 1}));
  TestMesh movedCube = Box({0, 0, 5}, {1, 1, 6});
  for (TestMesh* other : {&twoCubes, &movedCube}) {
    Mesh geometry;
    InputMesh first;
    first.Initialize(other->View(&geometry), MMat4fBase::s_identity);
    const std::vector<int32_t> before = geometry.topoCache.oppositeHalfEdges;
    const auto source = geometry.topoCacheSource;

    InputMesh input;
    input.Initialize(cube.View(&geometry), MMat4fBase::s_identity);
    EXPECT_EQ(input.topology, &input.ownTopology);
    expectClosedTopology(input);
    EXPECT_EQ(geometry.topoCache.oppositeHalfEdges, before);
    EXPECT_EQ(geometry.topoCacheSource, source);
  }
}

// A reused own cache is rebuilt for the new mesh, not kept from the last one.
TEST(InputMeshTest, ReinitialisingRebuildsTheOwnCache) {
  TestMesh twoCubes = Box({0, 0, 0}, {1, 1, 1});
  twoCubes.Append(Box({2, 0, 0}, {3, 1, 1}));
  TestMesh cube = Box({0, 0, 0}, {1, 1, 1});
  InputMesh input;
  input.Initialize(twoCubes.View(), MMat4fBase::s_identity);
  input.Initialize(cube.View(), MMat4fBase::s_identity);
  expectClosedTopology(input);
}

TEST(InputMeshTest, IndexPastTheVerticesIsRefused) {
  TestMesh cube = Box({0, 0, 0}, {1, 1, 1});
  TestMesh broken = cube;
  broken.indices[17] = 8;
  Mesh geometry;
  InputMesh input;
  input.Initialize(cube.View(), MMat4fBase::s_identity);
  try {
    input.Initialize(broken.View(&geometry), MMat4fBase::s_identity);
    FAIL() << "no error";
  } catch (const OperationError& error) {
    EXPECT_EQ(error.message(), "triangle index out of range");
  }
  EXPECT_EQ(input.indices, cube.indices.data());
  EXPECT_TRUE(geometry.topoCache.IsEmpty());
}

}  // namespace
}  // namespace volcore
