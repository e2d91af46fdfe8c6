// The triangle mesh of the surface where a field sampled on a voxel grid
// crosses 0. A sample counts as inside when its value is > 0 (so an exact 0
// is outside); every grid edge whose two samples differ in that gets one
// vertex, shared by all the cubes around the edge, placed by linear
// interpolation of the two values, always strictly between the two samples:
// a crossing on a sample (an exact 0) is moved off it by a small share of
// the edge, so no two vertices coincide and no face collapses. Faces face
// the larger values.
//
// The cubes' corners are numbered low corner, +x, +x+y, +y, then the same
// four one sheet higher (+z); edges 0-3 join corners 0-1, 1-2, 2-3, 3-0,
// edges 4-7 the same of the upper corners, edges 8-11 join corner k to k + 4.
// Each of the 256 corner cases is triangulated by a table built from the
// faces of the cube: on a face with inside corners on one diagonal only,
// the inside corners are cut off separately, so that the two cubes sharing
// a face always cut it alike and the surface has no cracks; it is closed
// wherever it does not reach the border of the grid.
//
// Vertices are numbered sheet by sheet (z), and within a sheet the x edges,
// then the y edges, then the z edges to the next sheet, each in sample
// order; faces cube by cube, x fastest. The work runs on the parallel
// helpers' threads, slab by slab, holding edge numbers for two sheets only.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "kernels/MeshMatrices.h"
#include "kernels/voxel_grid.h"

namespace volcore::kernels {

// The edges of the corner cases: kMarchingCubesEdgeCorners[e] are the two
// corners edge e joins.
extern const std::array<std::array<int, 2>, 12> kMarchingCubesEdgeCorners;

// The triangles of one case as edge triples, -1 after the last one: at
// most 10 (the 12 edges less two per loop).
using MarchingCubesCase = std::array<int8_t, 31>;
// The triangles of corner case c (bit k set when corner k is inside).
const MarchingCubesCase& marching_cubes_case(int c);

// values: grid.sample_count() samples numbered as the grid's. SV and SF are
// replaced. Throws std::length_error when the surface would have 2^31
// vertices or faces or more.
void marching_cubes(std::span<const float> values, const VoxelGrid& grid, MatrixX3f& SV, MatrixX3i& SF);

}  // namespace volcore::kernels
