// A regular grid of samples with one spacing on all axes, fitted to a box:
// `resolution` samples along the box's longest axis (the first of equal
// lengths), ceil(length_i x (resolution - 2) / longest length) + 2 along
// each other axis i, the spacing being longest length / (resolution - 3),
// and the samples centred on the box centre. So one sample of margin lies
// beyond the box on the longest axis, and at least that on the others.
//
// The sample positions are not stored: sample (x, y, z) lies at origin +
// spacing x (x, y, z), and samples are numbered x + side0 (y + side1 z),
// x varying fastest.
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <array>
#include <cstdint>

namespace volcore::kernels {

struct VoxelGrid {
  Eigen::RowVector3f origin = Eigen::RowVector3f::Zero();  // position of sample (0, 0, 0)
  float spacing = 0;
  std::array<int32_t, 3> side{0, 0, 0};  // samples along x, y, z

  bool empty() const { return side[0] == 0 || side[1] == 0 || side[2] == 0; }
  // side0 x side1 x side2 in 64 bits; INT64_MAX when that overflows.
  int64_t sample_count() const;
  int64_t index(int64_t x, int64_t y, int64_t z) const { return x + side[0] * (y + side[1] * z); }
  Eigen::RowVector3f position(int64_t x, int64_t y, int64_t z) const {
    return {origin.x() + spacing * static_cast<float>(x), origin.y() + spacing * static_cast<float>(y),
            origin.z() + spacing * static_cast<float>(z)};
  }
};

// The grid over `box`. The empty grid (side 0, 0, 0) for a resolution of 3
// or less, and for a box that is empty, has no length or is not finite.
VoxelGrid voxel_grid(const Eigen::AlignedBox3f& box, int32_t resolution);

}  // namespace volcore::kernels
