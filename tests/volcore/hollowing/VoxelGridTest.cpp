// The voxel grid fitted to a box: sample counts per axis, one spacing on all
// axes, centred on the box, and no grid for resolutions of 3 or less.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "kernels/voxel_grid.h"

namespace volcore::kernels {
namespace {

Eigen::AlignedBox3f boxOf(Eigen::Vector3f min, Eigen::Vector3f max) { return Eigen::AlignedBox3f(min, max); }

// The centre of the grid's samples on each axis.
Eigen::RowVector3f gridCentre(const VoxelGrid& grid) {
  const Eigen::RowVector3f last = grid.position(grid.side[0] - 1, grid.side[1] - 1, grid.side[2] - 1);
  return (grid.origin + last) / 2;
}

TEST(VoxelGrid, ResolutionThreeOrLessGivesNoSamples) {
  const auto box = boxOf({0, 0, 0}, {10, 10, 10});
  for (const int32_t resolution : {-5, 0, 3}) {
    const VoxelGrid grid = voxel_grid(box, resolution);
    EXPECT_TRUE(grid.empty()) << resolution;
    EXPECT_EQ(grid.side, (std::array<int32_t, 3>{0, 0, 0})) << resolution;
  }
}

TEST(VoxelGrid, ResolutionFourOnACubeOfSideTenHasSpacingTen) {
  const VoxelGrid grid = voxel_grid(boxOf({0, 0, 0}, {10, 10, 10}), 4);
  EXPECT_EQ(grid.side, (std::array<int32_t, 3>{4, 4, 4}));
  EXPECT_FLOAT_EQ(grid.spacing, 10);
  // One sample of margin beyond each face: samples at -10, 0, 10, 20.
  EXPECT_TRUE(grid.origin.isApprox(Eigen::RowVector3f(-10, -10, -10)));
  EXPECT_EQ(grid.sample_count(), 64);
}

TEST(VoxelGrid, BoxesOfAnyShapeGetOneSpacingCentredOnTheBox) {
  std::mt19937 random(20);
  std::uniform_real_distribution<float> coordinate(-50, 50), length(0.5f, 40);
  std::vector<Eigen::AlignedBox3f> boxes;
  for (int i = 0; i < 20; ++i) {
    const Eigen::Vector3f min(coordinate(random), coordinate(random), coordinate(random));
    boxes.push_back(boxOf(min, min + Eigen::Vector3f(length(random), length(random), length(random))));
  }
  // Flat boxes: one or two axes without length.
  boxes.push_back(boxOf({0, 0, 0}, {10, 0, 5}));
  boxes.push_back(boxOf({1, 2, 3}, {1, 2, 9}));
  for (const auto& box : boxes) {
    for (const int32_t resolution : {4, 17, 64}) {
      const VoxelGrid grid = voxel_grid(box, resolution);
      const Eigen::Vector3f lengths = box.sizes();
      Eigen::Index longest = 0;
      const float longestLength = lengths.maxCoeff(&longest);
      const float h = longestLength / (resolution - 3);
      EXPECT_NEAR(grid.spacing, h, 1e-6f * h);
      for (int axis = 0; axis < 3; ++axis) {
        const int32_t expected =
            axis == longest ? resolution : int32_t(std::ceil(lengths[axis] * (resolution - 2) / longestLength)) + 2;
        EXPECT_EQ(grid.side[axis], expected) << "axis " << axis;
        // The samples cover the box with a margin and share its centre.
        EXPECT_LE(grid.origin[axis], box.min()[axis] + 1e-4f * longestLength);
        EXPECT_NEAR(gridCentre(grid)[axis], box.center()[axis], 1e-4f * longestLength);
      }
      // Spacing read back between the first and last sample of each axis.
      const Eigen::RowVector3f last = grid.position(grid.side[0] - 1, grid.side[1] - 1, grid.side[2] - 1);
      for (int axis = 0; axis < 3; ++axis) {
        EXPECT_NEAR((last[axis] - grid.origin[axis]) / (grid.side[axis] - 1), h, 1e-5f * longestLength);
      }
    }
  }
}

TEST(VoxelGrid, BoxesWithoutExtentOrNotFiniteGiveNoSamples) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  for (const auto& box : {boxOf({1, 1, 1}, {1, 1, 1}), boxOf({0, 0, 0}, {inf, 1, 1}), boxOf({nan, 0, 0}, {1, 1, 1}),
                          Eigen::AlignedBox3f()}) {
    EXPECT_TRUE(voxel_grid(box, 64).empty());
  }
}

TEST(VoxelGrid, SampleCountsAre64BitAndSaturate) {
  VoxelGrid grid;
  grid.side = {2000, 2000, 2000};
  EXPECT_EQ(grid.sample_count(), int64_t{8'000'000'000});
  grid.side = {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(),
               std::numeric_limits<int32_t>::max()};
  EXPECT_EQ(grid.sample_count(), std::numeric_limits<int64_t>::max());
  // A huge resolution on a flat box: counts stay exact in 64 bits.
  const VoxelGrid huge = voxel_grid(boxOf({0, 0, 0}, {100, 100, 1}), 100000);
  EXPECT_EQ(huge.side[0], 100000);
  EXPECT_EQ(huge.sample_count(), int64_t{100000} * 100000 * huge.side[2]);
}

}  // namespace
}  // namespace volcore::kernels
