// The hollow blocker record: its own copies of the buffers, the views with a
// remainder ignored, the index check, the preparation of its search
// structures and their rebuild.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "../kernels/TestMeshes.h"
#include "frame/except.h"
#include "hollowing/HollowBlocker.h"

namespace volcore {
namespace {

struct BlockerBuffers {
  std::vector<float> positions;
  std::vector<int32_t> indices;
};

BlockerBuffers buffersOf(const testmeshes::TestMesh& mesh) {
  BlockerBuffers buffers;
  for (int v = 0; v < mesh.V.rows(); ++v)
    for (int k = 0; k < 3; ++k) buffers.positions.push_back(mesh.V(v, k));
  for (int f = 0; f < mesh.F.rows(); ++f)
    for (int k = 0; k < 3; ++k) buffers.indices.push_back(mesh.F(f, k));
  return buffers;
}

void copyInto(HollowBlocker& blocker, const BlockerBuffers& buffers) {
  blocker.CopyMesh(buffers.positions.data(), buffers.positions.size(), buffers.indices.data(), buffers.indices.size());
}

TEST(HollowBlocker, KeepsItsOwnCopyAndIgnoresARemainder) {
  // 40 bytes of positions: ten floats, three points; the tenth float and the
  // two indices after the first triangle are ignored.
  BlockerBuffers buffers{{0, 0, 0, 1, 0, 0, 0, 1, 0, 99}, {0, 1, 2, 7, 7}};
  HollowBlocker blocker;
  copyInto(blocker, buffers);
  std::fill(buffers.positions.begin(), buffers.positions.end(), -5.0f);
  std::fill(buffers.indices.begin(), buffers.indices.end(), 42);

  EXPECT_EQ(blocker.Vertices().rows(), 3);
  EXPECT_EQ(blocker.Faces().rows(), 1);
  EXPECT_EQ(blocker.Vertices().row(1), Eigen::RowVector3f(1, 0, 0));
  EXPECT_EQ(blocker.Faces().row(0), Eigen::RowVector3i(0, 1, 2));
  blocker.init({});
  EXPECT_FALSE(blocker.Empty());
}

TEST(HollowBlocker, RefusesIndicesOutsideItsVertices) {
  // Indices in range for the part's mesh may still miss the blocker's vertices.
  for (const int32_t index : {3, -1}) {
    BlockerBuffers buffers{{0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, index}};
    HollowBlocker blocker;
    copyInto(blocker, buffers);
    try {
      blocker.init({});
      ADD_FAILURE() << "index " << index << " accepted";
    } catch (const OperationError& error) {
      EXPECT_EQ(error.message(), "blocker triangle index out of range");
    }
    EXPECT_TRUE(blocker.Empty());
    EXPECT_TRUE(blocker.windingNumber.empty());
  }
}

TEST(HollowBlocker, WithoutAWholeTriangleStaysEmpty) {
  const std::vector<BlockerBuffers> cases{{{}, {}}, {{0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1}}, {{0, 0}, {}}};
  for (const BlockerBuffers& buffers : cases) {
    HollowBlocker blocker;
    copyInto(blocker, buffers);
    blocker.init({});
    EXPECT_TRUE(blocker.Empty());
    EXPECT_TRUE(blocker.windingNumber.empty());
  }
}

TEST(HollowBlocker, ReportsTheTreeBuildBetween15And19) {
  const testmeshes::TestMesh torus = testmeshes::torusMesh(40, 20, 10, 3);
  HollowBlocker blocker;
  copyInto(blocker, buffersOf(torus));
  std::vector<int> values;
  blocker.init([&](int value) { values.push_back(value); });

  // One value per split: triangles - 1 of them, rising from 15 to 19.
  ASSERT_EQ(values.size(), size_t(torus.F.rows() - 1));
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
  EXPECT_EQ(values.front(), 15);
  EXPECT_EQ(values.back(), 19);
}

TEST(HollowBlocker, InitRebuildsFromThePositionsAsTheyAreNow) {
  testmeshes::TestMesh cube = testmeshes::unitCube();
  HollowBlocker blocker;
  copyInto(blocker, buffersOf(cube));
  blocker.init({});
  const Eigen::RowVector3f probe(1.2f, 0.5f, 0.5f);
  int face = -1;
  Eigen::RowVector3f closest;
  EXPECT_NEAR(blocker.tree.squared_distance(blocker.Vertices(), blocker.Faces(), probe, face, closest), 0.04f, 1e-6f);
  EXPECT_NEAR(blocker.windingNumber.winding_number(probe), 0.0f, 1e-4f);

  // Scaled by (2, 1, 1) the cube holds the probe, 0.5 from its sides.
  blocker.ScalePositions(Eigen::Vector3f(2, 1, 1));
  blocker.init({});
  EXPECT_NEAR(blocker.tree.squared_distance(blocker.Vertices(), blocker.Faces(), probe, face, closest), 0.25f, 1e-6f);
  EXPECT_NEAR(blocker.windingNumber.winding_number(probe), 1.0f, 1e-4f);
  EXPECT_EQ(blocker.Vertices().row(7), Eigen::RowVector3f(2, 1, 1));
}

}  // namespace
}  // namespace volcore
