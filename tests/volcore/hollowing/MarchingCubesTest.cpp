// Marching cubes over sampled fields: the triangle of one inside corner, the
// closed surface of a sphere and of random fields, one vertex per crossed
// grid edge, and samples exactly at 0 (or so near that their crossings
// round onto them), whose vertices stay apart.
#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <cmath>
#include <functional>
#include <random>
#include <set>
#include <vector>

#include "MeshChecks.h"
#include "kernels/marching_cubes.h"

namespace volcore::kernels {
namespace {

using meshchecks::eulerCharacteristic;
using meshchecks::expectClosedAndOriented;
using meshchecks::signedVolume;

VoxelGrid unitGrid(int32_t nx, int32_t ny, int32_t nz, float spacing = 1) {
  VoxelGrid grid;
  grid.spacing = spacing;
  grid.side = {nx, ny, nz};
  return grid;
}

std::vector<float> sampleField(const VoxelGrid& grid, const std::function<float(const Eigen::RowVector3f&)>& field) {
  std::vector<float> values(size_t(grid.sample_count()));
  for (int z = 0; z < grid.side[2]; ++z) {
    for (int y = 0; y < grid.side[1]; ++y) {
      for (int x = 0; x < grid.side[0]; ++x) values[size_t(grid.index(x, y, z))] = field(grid.position(x, y, z));
    }
  }
  return values;
}

// The grid edges whose samples differ in being > 0: the vertices expected.
int64_t crossedEdgeCount(const std::vector<float>& values, const VoxelGrid& grid) {
  int64_t count = 0;
  for (int z = 0; z < grid.side[2]; ++z) {
    for (int y = 0; y < grid.side[1]; ++y) {
      for (int x = 0; x < grid.side[0]; ++x) {
        const bool inside = values[size_t(grid.index(x, y, z))] > 0;
        if (x + 1 < grid.side[0]) count += inside != (values[size_t(grid.index(x + 1, y, z))] > 0);
        if (y + 1 < grid.side[1]) count += inside != (values[size_t(grid.index(x, y + 1, z))] > 0);
        if (z + 1 < grid.side[2]) count += inside != (values[size_t(grid.index(x, y, z + 1))] > 0);
      }
    }
  }
  return count;
}

struct Contour {
  MatrixX3f V;
  MatrixX3i F;
};

// The contour of the field, checked to have one vertex per crossed grid edge
// and faces over those vertices only.
Contour contour(const std::vector<float>& values, const VoxelGrid& grid) {
  Contour mesh;
  marching_cubes(values, grid, mesh.V, mesh.F);
  EXPECT_EQ(mesh.V.rows(), crossedEdgeCount(values, grid));
  EXPECT_TRUE(mesh.V.allFinite());
  if (mesh.F.rows() > 0) {
    EXPECT_GE(mesh.F.minCoeff(), 0);
    EXPECT_LT(mesh.F.maxCoeff(), mesh.V.rows());
  }
  return mesh;
}

TEST(MarchingCubes, CaseTableCutsNothingFromUniformCubesAndFitsItsRows) {
  EXPECT_EQ(marching_cubes_case(0)[0], -1);
  EXPECT_EQ(marching_cubes_case(255)[0], -1);
  for (int c = 0; c < 256; ++c) EXPECT_EQ(marching_cubes_case(c).back(), -1) << c;
}

TEST(MarchingCubes, OneInsideCornerGivesOneTriangleFacingIt) {
  const VoxelGrid grid = unitGrid(2, 2, 2);
  for (int corner = 0; corner < 8; ++corner) {
    for (const float sign : {1.0f, -1.0f}) {
      // sign -1: every corner inside but this one, whose triangle faces away from it.
      std::vector<float> values(8, -sign);
      const Eigen::RowVector3f cornerPosition(float(corner & 1), float((corner >> 1) & 1), float((corner >> 2) & 1));
      values[size_t(grid.index(corner & 1, (corner >> 1) & 1, (corner >> 2) & 1))] = sign;
      const auto [V, F] = contour(values, grid);
      ASSERT_EQ(V.rows(), 3);
      ASSERT_EQ(F.rows(), 1);
      const Eigen::RowVector3f normal = (V.row(F(0, 1)) - V.row(F(0, 0))).cross(V.row(F(0, 2)) - V.row(F(0, 0)));
      const Eigen::RowVector3f toCorner = cornerPosition - V.row(F(0, 0));
      EXPECT_GT(sign * normal.dot(toCorner), 0) << "corner " << corner << " sign " << sign;
      // Values +-1: every vertex at the middle of its edge, half a spacing from the corner.
      for (int v = 0; v < 3; ++v) EXPECT_FLOAT_EQ((V.row(v) - cornerPosition).norm(), 0.5f);
    }
  }
}

TEST(MarchingCubes, SphereFieldGivesAClosedSphereWithOneVertexPerCrossedEdge) {
  // Inside (> 0) within radius 7 of a centre off the samples; faces face the inside.
  VoxelGrid grid = unitGrid(23, 21, 26, 0.8f);
  grid.origin = {-9.1f, -8.3f, -10.4f};
  const Eigen::RowVector3f centre(0.13f, -0.21f, 0.37f);
  const float radius = 6.9f;
  const auto values = sampleField(grid, [&](const Eigen::RowVector3f& p) { return radius - (p - centre).norm(); });
  const auto [V, F] = contour(values, grid);
  expectClosedAndOriented(F);
  EXPECT_EQ(eulerCharacteristic(V, F), 2);
  for (Eigen::Index v = 0; v < V.rows(); ++v) EXPECT_NEAR((V.row(v) - centre).norm(), radius, 0.05f);
  const double ballVolume = 4.0 / 3.0 * M_PI * radius * radius * radius;
  EXPECT_NEAR(signedVolume(V, F), -ballVolume, 0.02 * ballVolume);
  // No vertex twice: every crossed edge made one.
  std::set<std::array<float, 3>> distinct;
  for (Eigen::Index v = 0; v < V.rows(); ++v) distinct.insert({V(v, 0), V(v, 1), V(v, 2)});
  EXPECT_EQ(Eigen::Index(distinct.size()), V.rows());
}

TEST(MarchingCubes, RandomFieldsInsideTheBorderGiveClosedSurfaces) {
  // Random signs exercise every corner case, the ambiguous ones included.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> value(-1, 1);
  for (int round = 0; round < 4; ++round) {
    const VoxelGrid grid = unitGrid(14, 11, 17);
    std::vector<float> values(size_t(grid.sample_count()), -1.0f);
    for (int z = 1; z + 1 < grid.side[2]; ++z) {
      for (int y = 1; y + 1 < grid.side[1]; ++y) {
        for (int x = 1; x + 1 < grid.side[0]; ++x) values[size_t(grid.index(x, y, z))] = value(random);
      }
    }
    const auto [V, F] = contour(values, grid);
    expectClosedAndOriented(F);
    // The inside samples are enclosed with positive volume measured toward the outside.
    EXPECT_LT(signedVolume(V, F), 0);
  }
}

TEST(MarchingCubes, ExactZerosCountAsOutsideAndKeepTheirVerticesApart) {
  // f = z - 2: sheet 2 holds exact zeros (outside); the surface is that sheet,
  // facing +z, moved a small share of a cell toward the inside.
  const VoxelGrid grid = unitGrid(6, 5, 5);
  const auto values = sampleField(grid, [](const Eigen::RowVector3f& p) { return p.z() - 2; });
  const auto [V, F] = contour(values, grid);
  EXPECT_EQ(V.rows(), 6 * 5);
  EXPECT_EQ(F.rows(), 2 * 5 * 4);
  for (Eigen::Index v = 0; v < V.rows(); ++v) {
    EXPECT_GT(V(v, 2), 2.0f);
    EXPECT_LT(V(v, 2), 2.01f);
  }
  for (Eigen::Index f = 0; f < F.rows(); ++f) {
    const Eigen::RowVector3f normal = (V.row(F(f, 1)) - V.row(F(f, 0))).cross(V.row(F(f, 2)) - V.row(F(f, 0)));
    EXPECT_GT(normal.z(), 0);
  }

  // Fields of -1, 0 and 1 inside a border of -1, off the origin, and fields
  // of values so small beside 1 that their crossings round onto a sample:
  // every vertex lies strictly inside its edge, no two share a position,
  // and the surface is closed with no face collapsed to a line or a point.
  std::mt19937 random(11);
  std::uniform_int_distribution<int> level(-1, 1);
  for (const float small : {0.0f, 1e-9f}) {
    SCOPED_TRACE(small);
    VoxelGrid cube = unitGrid(11, 11, 11, 0.7f);
    cube.origin = {1000.1f, -3.3f, 12.9f};
    std::vector<float> levels(size_t(cube.sample_count()), -1.0f);
    for (int z = 1; z + 1 < cube.side[2]; ++z)
      for (int y = 1; y + 1 < cube.side[1]; ++y)
        for (int x = 1; x + 1 < cube.side[0]; ++x) {
          const int l = level(random);
          levels[size_t(cube.index(x, y, z))] = l == 0 ? -small : float(l);
        }
    const auto [LV, LF] = contour(levels, cube);
    ASSERT_GT(LF.rows(), 0);
    expectClosedAndOriented(LF);
    std::set<std::array<float, 3>> distinct;
    for (Eigen::Index v = 0; v < LV.rows(); ++v) {
      distinct.insert({LV(v, 0), LV(v, 1), LV(v, 2)});
      const Eigen::RowVector3f cell = (LV.row(v) - cube.origin) / cube.spacing;
      // Two coordinates on the grid, the third strictly between two samples.
      int between = 0;
      for (int axis = 0; axis < 3; ++axis) {
        const float sample = cube.origin[axis] + cube.spacing * std::round(cell[axis]);
        between += LV(v, axis) != sample;
      }
      EXPECT_EQ(between, 1) << "vertex " << v;
    }
    EXPECT_EQ(Eigen::Index(distinct.size()), LV.rows());
    for (Eigen::Index f = 0; f < LF.rows(); ++f) {
      const Eigen::RowVector3f a = LV.row(LF(f, 0)), b = LV.row(LF(f, 1)), c = LV.row(LF(f, 2));
      EXPECT_GT((b - a).cross(c - a).norm(), 0.0f) << "face " << f;
    }
  }
}

TEST(MarchingCubes, GridsThinnerThanOneCubeGiveNothing) {
  for (const auto& side : {std::array<int32_t, 3>{1, 4, 4}, {4, 0, 4}, {4, 4, 1}}) {
    VoxelGrid grid;
    grid.side = side;
    grid.spacing = 1;
    const std::vector<float> values(size_t(grid.sample_count()), 1.0f);
    MatrixX3f V(2, 3);
    MatrixX3i F(2, 3);
    marching_cubes(values, grid, V, F);
    EXPECT_EQ(V.rows(), 0);
    EXPECT_EQ(F.rows(), 0);
  }
}

}  // namespace
}  // namespace volcore::kernels
