/*
 * Counts samples with saturation on overflow, and fits a VoxelGrid to a box in double precision
 * before narrowing origin and spacing to float.
 */
#include "kernels/voxel_grid.h"

#include <cmath>
#include <limits>

namespace volcore::kernels {

int64_t VoxelGrid::sample_count() const {
  int64_t count = 1;
  for (const int32_t samples : side) {
    // On overflow the result is no longer a product, so the saturated maximum is returned.
    if (__builtin_mul_overflow(count, int64_t{samples}, &count)) return std::numeric_limits<int64_t>::max();
  }
  return count;
}

VoxelGrid voxel_grid(const Eigen::AlignedBox3f& box, int32_t resolution) {
  VoxelGrid grid;
  if (resolution <= 3 || box.isEmpty()) return grid;
  const Eigen::Vector3d lengths = (box.max() - box.min()).cast<double>();
  const Eigen::Vector3d centre = (box.min().cast<double>() + box.max().cast<double>()) / 2;
  if (!lengths.allFinite() || !centre.allFinite()) return grid;
  Eigen::Index longest = 0;
  const double longestLength = lengths.maxCoeff(&longest);
  if (longestLength <= 0) return grid;

  // Inner samples along the longest axis; the margin adds one on each side.
  const double inner = resolution - 2.0;
  const double spacing = longestLength / (resolution - 3.0);
  for (int axis = 0; axis < 3; ++axis) {
    // E.g. resolution 10 on a box 9 by 3 by 0: spacing is 9/7, x gets 10 samples, y gets
    // ceil(8*3/9)+2 = 5, and z gets ceil(0)+2 = 2.
    const double samples = axis == longest ? resolution : std::ceil(inner * lengths[axis] / longestLength) + 2;
    grid.side[axis] = static_cast<int32_t>(samples);
    // Centring the samples on the box centre splits each axis's spare length evenly between both
    // sides.
    grid.origin[axis] = static_cast<float>(centre[axis] - spacing * (samples - 1) / 2);
  }
  grid.spacing = static_cast<float>(spacing);
  return grid;
}

}  // namespace volcore::kernels
