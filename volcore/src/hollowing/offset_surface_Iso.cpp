#include "hollowing/offset_surface_Iso.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <sstream>
#include <string>

#include "frame/except.h"
#include "kernels/fill_nan_samples.h"
#include "kernels/marching_cubes.h"
#include "parallel/parallel_for_loop.h"

namespace volcore {

namespace {

constexpr double kOffsetSqrt3 = 1.7320508075688772;

Eigen::AlignedBox3f offsetMeshBox(const kernels::VerticesRef& V) {
  Eigen::AlignedBox3f box;
  if (V.rows() == 0) return box;
  box.min() = V.colwise().minCoeff().transpose();
  box.max() = V.colwise().maxCoeff().transpose();
  return box;
}

// How near to iso a sample's distance lies on the level set: within the
// rounding of the sample positions and of the distances, a few units in the
// last place of the largest coordinate or of iso (8 of them). Where a wall
// lands on grid samples, their distances fall on either side of iso by that
// rounding alone, and the surface through them would be bumpy, with specks
// pinched off at its corners.
float offsetLevelSetTolerance(const kernels::VoxelGrid& grid, float iso) {
  const Eigen::RowVector3f last = grid.position(grid.side[0] - 1, grid.side[1] - 1, grid.side[2] - 1);
  const float largest = std::max({grid.origin.cwiseAbs().maxCoeff(), last.cwiseAbs().maxCoeff(), std::abs(iso)});
  return std::ldexp(largest, -20);
}

// S[i] - iso for every sample, exactly 0 within the level-set tolerance,
// in parallel (whose threads take the first touch of the new array's pages).
ScratchArray<float> offsetSampleValues(const ScratchArray<float>& S, float iso, float tolerance) {
  ScratchArray<float> values(S.size());
  constexpr size_t kChunk = size_t{1} << 16;
  parallel_for_loop_no_reminder(
      static_cast<unsigned>((S.size() + kChunk - 1) / kChunk),
      [&](int begin, int end) {
        const size_t last = std::min(S.size(), size_t(end) * kChunk);
        for (size_t i = size_t(begin) * kChunk; i < last; ++i) {
          const float value = S[i] - iso;
          values[i] = std::abs(value) <= tolerance ? 0.0f : value;
        }
      },
      true);
  return values;
}

std::string offsetMemoryShortage(const kernels::VoxelGrid& grid) {
  return "not enough memory for a grid of " + std::to_string(grid.sample_count()) + " samples";
}

}  // namespace

std::string offset_grid_refusal(const kernels::VoxelGrid& grid, uint64_t physicalMemoryBytes) {
  const int64_t samples = grid.sample_count();
  std::ostringstream message;
  if (samples > kOffsetMaxSamples) {
    message << "the voxel grid of " << grid.side[0] << " x " << grid.side[1] << " x " << grid.side[2]
            << " samples exceeds " << kOffsetMaxSamples << " samples: lower the resolution";
  } else if (physicalMemoryBytes > 0 && uint64_t(samples) * kOffsetBytesPerSample > physicalMemoryBytes / 2) {
    message << "the voxel grid of " << grid.side[0] << " x " << grid.side[1] << " x " << grid.side[2]
            << " samples needs " << (uint64_t(samples) * kOffsetBytesPerSample >> 20)
            << " MiB, more than half the physical memory: lower the resolution";
  }
  return message.str();
}

uint64_t physical_memory_bytes() {
  const long pages = sysconf(_SC_PHYS_PAGES), pageBytes = sysconf(_SC_PAGE_SIZE);
  return pages > 0 && pageBytes > 0 ? uint64_t(pages) * uint64_t(pageBytes) : 0;
}

void offset_surface_Iso(const kernels::VerticesRef& V, const kernels::FacesRef& F, float iso, int32_t resolution,
                        SignedDistanceTypeTarvo type, kernels::MatrixX3f& SV, kernels::MatrixX3i& SF,
                        kernels::VoxelGrid& grid, ScratchArray<float>& S, const kernels::AABB& tree,
                        std::vector<HollowBlocker*> blockers, const std::function<void(int)>& progress) {
  // The box's minimum and maximum may pass over a NaN: test every position.
  if (!V.allFinite()) throw OperationError("the mesh has a position that is not a finite number");
  const Eigen::AlignedBox3f box = offsetMeshBox(V);
  grid = kernels::voxel_grid(box, resolution);
  if (grid.empty()) return;
  if (const std::string refusal = offset_grid_refusal(grid, physical_memory_bytes()); !refusal.empty()) {
    throw OperationError(refusal);
  }
  progress(5);
  const float h = grid.spacing;
  if (h == 0) return;
  progress(10);

  // The band of a cell diagonal around the level set decides the contour.
  const float lower = static_cast<float>(double{iso} - kOffsetSqrt3 * double{h});
  const float upper = static_cast<float>(double{iso} + kOffsetSqrt3 * double{h});
  // A grid within the refusal limits may still not fit in the memory left.
  try {
    S = ScratchArray<float>(size_t(grid.sample_count()));
    signed_distance(grid, V, F, type, lower, upper, std::move(blockers), S.span(), tree, progress);
    progress(85);

    ScratchArray<float> values = offsetSampleValues(S, iso, offsetLevelSetTolerance(grid, iso));
    kernels::fill_nan_samples(values.span(), grid.side);
    progress(88);
    kernels::marching_cubes(values.span(), grid, SV, SF);
  } catch (const std::bad_alloc&) {
    throw OperationError(offsetMemoryShortage(grid));
  }
  progress(90);
}

}  // namespace volcore
