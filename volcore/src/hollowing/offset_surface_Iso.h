// The offset iso-surface of a triangle mesh: the surface at a given signed
// distance `iso` from it (distances negative inside, signed_distance.h),
// extracted from the signed distance sampled on a voxel grid fitted to the
// mesh's box (kernels/voxel_grid.h, one sample of margin: the box is not
// enlarged by iso). The distance search is bounded to the band iso +-
// sqrt(3) h around the level set (h the grid spacing, the band the cell
// diagonal): only samples that near decide the contour. Samples without a
// value are filled (kernels/fill_nan_samples.h), samples within rounding of
// iso are taken as on it, and the surface is contoured at iso by marching
// cubes (kernels/marching_cubes.h), its faces facing the larger distances.
//
// Progress: 5 once the grid is made, 10 once its spacing is known, 15 to 25
// from the distance set-up (blockers, winding data), 25 to 84 along the
// samples, 85 once sampled, 88 after the fill, 90 after the contouring.
//
// The sample positions are computed, never stored (the grid form of
// signed_distance, which also skips the work the surface cannot depend on).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hollowing/HollowBlocker.h"
#include "hollowing/signed_distance.h"
#include "kernels/AABB.h"
#include "kernels/MeshMatrices.h"
#include "kernels/voxel_grid.h"
#include "parallel/ScratchArray.h"

namespace volcore {

// Bytes the offset computation holds per grid sample: the distances and
// their copy that is filled and contoured.
inline constexpr uint64_t kOffsetBytesPerSample = 2 * sizeof(float);
// The largest grid accepted, in samples.
inline constexpr int64_t kOffsetMaxSamples = int64_t{1} << 31;

// Why a grid cannot be sampled on a machine with `physicalMemoryBytes` of
// memory: more than kOffsetMaxSamples samples, or more than half that memory
// at kOffsetBytesPerSample. Empty when it can.
std::string offset_grid_refusal(const kernels::VoxelGrid& grid, uint64_t physicalMemoryBytes);
// The machine's physical memory in bytes (0 when unknown: no memory limit).
uint64_t physical_memory_bytes();

// Computes SV, SF (the iso-surface), grid and S (the signed distance of
// every sample as the grid form of signed_distance gives it: exact at both
// ends of every grid edge the surface crosses, elsewhere an estimate on the
// right side of iso; before iso is subtracted and before the fill). tree is
// a tree over exactly V and F.
//
// Returns early, SV and SF untouched and no further progress, when the grid
// is empty (resolution 3 or less, or a box without extent) or its spacing
// is 0. Throws OperationError, before allocating any sample, when a
// position of V is not finite or offset_grid_refusal refuses the grid, and
// with "not enough memory for a grid of N samples" when the memory runs out
// while the grid is sampled or contoured.
void offset_surface_Iso(const kernels::VerticesRef& V, const kernels::FacesRef& F, float iso, int32_t resolution,
                        SignedDistanceTypeTarvo type, kernels::MatrixX3f& SV, kernels::MatrixX3i& SF,
                        kernels::VoxelGrid& grid, ScratchArray<float>& S, const kernels::AABB& tree,
                        std::vector<HollowBlocker*> blockers, const std::function<void(int)>& progress);

}  // namespace volcore
