// Bounded squared distances from many points at once to the faces of a
// query tree (kernels/AABB.h), for groups of points close together such as
// the samples of a block of a grid.
#pragma once

#include <span>

#include "kernels/AABB.h"
#include "kernels/MeshMatrices.h"

namespace volcore::kernels {

// Into out[k] (out.size() == P.rows()) the squared distance from row k of P
// to the nearest face of (V, F), searched between low_sqr_d and up_sqr_d as
// tree.squared_distance(V, F, P.row(k), low_sqr_d, up_sqr_d, ...) searches:
// up_sqr_d when no face is nearer than that, low_sqr_d for every point when
// low_sqr_d > up_sqr_d, and otherwise the very value that call returns,
// bit for bit, except where a face nearer than low_sqr_d exists: then it is
// the squared distance to some face nearer than low_sqr_d, possibly another
// one than the single query stops at.
//
// With a slack s > 0 the search settles for a face at most s farther than
// the nearest one: out[k] is then the squared distance to some face, below
// (d + s)^2 for the distance d of the nearest face (when that is below
// up_sqr_d), which is much cheaper to find deep inside a finely meshed
// model.
//
// Up to 64 points walk the tree together, four to a vector operation: a
// node is opened when it may hold a face nearer than the best one found so
// far for any of them (by more than the slack), and its faces are measured
// for those points only. Throws what tree.squared_distance throws on
// matrices other than those the tree was built from.
void squared_distances(const AABB& tree, const VerticesRef& V, const FacesRef& F, const VerticesRef& P, float low_sqr_d,
                       float up_sqr_d, std::span<float> out, float slack = 0.0f);

}  // namespace volcore::kernels
