// Signed distance from points to a triangle mesh, with hollow blockers.
//
// The magnitude is the distance to the nearest surface, the mesh's or any
// blocker's; the mesh's surface is the skin of the union of its bodies
// (union_skin.h), the mesh itself unless bodies cross or touch so that faces
// are buried in others. It is searched only below the band of interest
// [lower, upper]: with m = max(|lower|, |upper|), a point farther than m
// from every surface gets m, and a point nearer than m - (upper - lower)
// than some surface may get the distance to any triangle nearer than that.
// The factor is s = 1 - 2w, w being the mesh's fast winding number at the
// point (summed body by body where the skin is not the mesh itself: the
// skin's own, BodyWindings.h), clamped to [-1, 1] (about -1 inside a closed outward-oriented mesh,
// and inside any of several bodies, +1 outside, in between near holes). A point
// inside a blocker (1 - 2 w_b < 0 for the blocker's winding number w_b) takes
// the factor +1: blockers are consulted in list order and the first one
// holding the point ends the consultation. The value is magnitude * factor:
// negative inside the mesh, positive outside and inside blockers.
//
// Progress: 15 at the start, each blocker's preparation (HollowBlocker::init),
// 20 when the search structures are ready, 25 when the output is sized, then
// 25 + trunc(60 k / n) as the k-th of n points starts (at most 84). Values
// come from several threads at once.
#pragma once

#include <Eigen/Core>

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "hollowing/HollowBlocker.h"
#include "kernels/AABB.h"
#include "kernels/MeshMatrices.h"
#include "kernels/voxel_grid.h"

namespace volcore {

// The kinds of signed distance: only the one described above, value 5.
enum class SignedDistanceTypeTarvo : int32_t { Tarvo = 5 };

// The value of every row of P as described above, one bounded tree search
// and one winding-number evaluation per point (and per blocker consulted).
// tree must have been built from V and F. Each blocker is prepared
// (HollowBlocker::init, which throws on a blocker index out of range) and
// blockers without triangles are skipped. S is resized to P's row count.
void signed_distance(const kernels::VerticesRef& P, const kernels::VerticesRef& V, const kernels::FacesRef& F,
                     SignedDistanceTypeTarvo type, float lower, float upper, std::vector<HollowBlocker*> blockers,
                     Eigen::VectorXf& S, const kernels::AABB& tree, const std::function<void(int)>& progress);

// The same over the samples of a grid (kernels::VoxelGrid), whose positions
// are computed, not stored, for a surface contoured at the band's middle
// (lower + upper) / 2. S holds grid.sample_count() values, sample order
// (std::invalid_argument otherwise). Work the surface cannot depend on is
// skipped: blocks of samples farther than m from every surface get m without
// a search; where no surface is near and the factor is flat across a block,
// being harmonic there, it is interpolated from the block's corners; near a
// surface it is first taken at a lower accuracy; and where a box's values
// lie wholly on one side of the middle, their magnitudes are estimated
// without a search. Every sample at either end of a grid edge along which
// the value may cross the middle gets the point form's value, evaluated for
// groups of samples together (the batched evaluations give the single ones'
// bits), so the surface at the middle has the point form's faces and
// vertices; the other samples hold estimates on the point form's side of
// the middle.
void signed_distance(const kernels::VoxelGrid& grid, const kernels::VerticesRef& V, const kernels::FacesRef& F,
                     SignedDistanceTypeTarvo type, float lower, float upper, std::vector<HollowBlocker*> blockers,
                     std::span<float> S, const kernels::AABB& tree, const std::function<void(int)>& progress);

}  // namespace volcore
