// Copies of native meshes into the mesh record handed to JS.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include "mesh/CopyMeshRows.h"

namespace volcore {

namespace {

// Vertices whose bits must survive the copy: a negative zero, a NaN with a
// payload, an infinity, the smallest subnormal.
std::vector<MVec3f> oddVertices() {
  // The first vertex holds +0 and -0, which compare equal as floats, so only a bitwise check tells
  // whether the sign survived; the NaN payload likewise survives only if the copy moves bits
  // rather than values.
  return {{0.0f, -0.0f, 1.5f},
          {std::bit_cast<float>(0x7fc01234u), std::numeric_limits<float>::infinity(), -2.25f},
          {std::numeric_limits<float>::denorm_min(), 3e38f, -7.0f},
          {4.0f, 5.0f, 6.0f}};
}

// Four triangles over the four odd vertices, every index in 0..3, so each triangle row refers to a
// real vertex row.
MMesh tetrahedron() {
  MMesh mesh;
  mesh.vertices = oddVertices();
  mesh.triangles = {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}};
  return mesh;
}

// A record with rows, a box, a centre, a tag and a volume already set.
SharedJSMesh usedRecord() {
  // Every field gets a value unlike a default record, so expectOnlyRowsChanged catches a copy that
  // resets them; V and F start with 9 and 5 rows, so a copy that keeps stale rows fails on row
  // counts.
  SharedJSMesh record;
  record.V.setConstant(9, 3, 8.0f);
  record.F.setConstant(5, 3, 7);
  record.min[0] = -1;
  record.max[2] = 1;
  record.formerCenter[1] = 0.5f;
  record.tag = 3;
  record.volume = 2;
  return record;
}

// Compares uint32_t bit patterns because EXPECT_EQ on floats fails for any NaN and passes for 0
// against -0.
void expectSameVertexBits(const SharedJSMesh& record, const std::vector<MVec3f>& vertices) {
  ASSERT_EQ(record.V.rows(), static_cast<Eigen::Index>(vertices.size()));
  for (size_t v = 0; v < vertices.size(); ++v) {
    for (int axis = 0; axis < 3; ++axis) {
      EXPECT_EQ(std::bit_cast<uint32_t>(record.V(static_cast<Eigen::Index>(v), axis)),
                std::bit_cast<uint32_t>(vertices[v][axis]))
          << "vertex " << v << ", axis " << axis;
    }
  }
}

// The reference is a fresh usedRecord, so this check only holds for records that started as
// usedRecord().
void expectOnlyRowsChanged(const SharedJSMesh& record) {
  const SharedJSMesh before = usedRecord();
  EXPECT_EQ(record.min[0], before.min[0]);
  EXPECT_EQ(record.max[2], before.max[2]);
  EXPECT_EQ(record.formerCenter[1], before.formerCenter[1]);
  EXPECT_EQ(record.tag, before.tag);
  EXPECT_EQ(record.volume, before.volume);
}

TEST(CopyMeshRows, CopiesEveryRowInOrderAndTouchesNothingElse) {
  const MMesh mesh = tetrahedron();
  SharedJSMesh record = usedRecord();
  CopyMeshRows(mesh, record);
  expectSameVertexBits(record, mesh.vertices);
  ASSERT_EQ(record.F.rows(), 4);
  for (Eigen::Index t = 0; t < 4; ++t) {
    for (int k = 0; k < 3; ++k) EXPECT_EQ(record.F(t, k), mesh.triangles[t].v[k]) << "triangle " << t;
  }
  expectOnlyRowsChanged(record);
}

TEST(CopyMeshRows, ReverseWindingExchangesTheFirstTwoIndicesOfEveryTriangle) {
  const MMesh mesh = tetrahedron();
  SharedJSMesh straight, reversed;
  CopyMeshRows(mesh, straight);
  // The third argument true asks for reversed winding; the unreversed copy serves as the expected
  // rows.
  CopyMeshRows(mesh, reversed, true);
  expectSameVertexBits(reversed, mesh.vertices);
  ASSERT_EQ(reversed.F.rows(), straight.F.rows());
  for (Eigen::Index t = 0; t < straight.F.rows(); ++t) {
    EXPECT_EQ(reversed.F(t, 0), straight.F(t, 1));
    EXPECT_EQ(reversed.F(t, 1), straight.F(t, 0));
    EXPECT_EQ(reversed.F(t, 2), straight.F(t, 2));
  }
}

TEST(CopyMeshRows, AFlatIndexListGivesTheSameRowsAndDropsATrailingPartialTriangle) {
  const MMesh mesh = tetrahedron();
  SharedJSMesh fromMesh;
  CopyMeshRows(mesh, fromMesh);
  std::vector<int32_t> indices;
  for (const MIndexedTriangle& triangle : mesh.triangles) indices.insert(indices.end(), triangle.v, triangle.v + 3);
  // With 0, 1 or 2 extra entries of 99 the list ends in a partial triangle; 99 is no vertex row,
  // so F matching the four-triangle rows shows those entries were dropped.
  for (const size_t extra : {0, 1, 2}) {
    std::vector<int32_t> flat = indices;
    flat.resize(indices.size() + extra, 99);
    SharedJSMesh record = usedRecord();
    CopyMeshRows(mesh.vertices, flat, record);
    expectSameVertexBits(record, mesh.vertices);
    EXPECT_EQ(record.F, fromMesh.F) << extra << " trailing indices";
    expectOnlyRowsChanged(record);
  }
}

TEST(CopyMeshRows, AnEmptyMeshEmptiesTheRows) {
  SharedJSMesh record = usedRecord();
  // Reversed winding of an empty mesh still leaves zero rows in both V and F.
  CopyMeshRows(MMesh(), record, true);
  EXPECT_EQ(record.V.rows(), 0);
  EXPECT_EQ(record.F.rows(), 0);
  record = usedRecord();
  // Two indices make less than a triangle, so no face row appears, even though 0 and 1 name no
  // vertex of the empty list.
  CopyMeshRows({}, {0, 1}, record);
  EXPECT_EQ(record.V.rows(), 0);
  EXPECT_EQ(record.F.rows(), 0);
  expectOnlyRowsChanged(record);
}

}  // namespace

}  // namespace volcore
