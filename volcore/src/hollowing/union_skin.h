// The skin of a mesh made of several closed bodies that cross, touch or
// repeat each other (merged parts, a body stored twice): the parts of its
// faces that bound the union of the bodies. Faces, or parts of faces, that
// lie inside another body, or against another body's face facing the other
// way (bodies touching face to face), are buried: distances to the model's
// outside must not be measured to them.
//
// Inside and outside are the union's: a point is inside where the winding
// number of the whole mesh is at least 1/2, summed body by body: a closed
// body (each edge used as often one way as the other) is evaluated only
// where its box holds the point. A point of a face bounds the union when
// exactly one of the two points a small step off it along the face's normal
// is inside. A face that no face of another body crosses (its box apart from
// theirs, or the two triangles apart, or, where it lies in the plane of one,
// on one side of each of that one's edges) is all of one kind and is judged
// at its centroid. A face that another body's face crosses (as where bodies
// cross, or touch with faces partly covering each other) is cut in four,
// again and again, down to pieces no longer than the piece size; the pieces
// nothing crosses are judged at their centroids, the smallest ones kept when
// any of their corners or their centroid bounds the union, so that the skin
// holds all of the union's boundary and, near where bodies cross, buried
// strips no wider than a piece.
//
// The winding number is evaluated afresh only now and then (BodyWindings.h):
// that of the closed bodies changes by exactly one wherever a straight way
// crosses one of their faces, so it is carried from point to point by the
// faces each way crosses, tested in double precision. The share of the
// bodies that are not closed changes off their faces too, and by about one
// across their gaps: it is evaluated afresh at every point judged.
// The faces are taken in runs in the order of the query tree's leaves, each
// carried to from the one before; within a face, from its centroid to each
// piece's and on to the points the piece is judged at. Where a way passes
// too near a face's edge or plane to tell, the winding number at its end is
// evaluated afresh.
//
// Faces are only compared with other bodies' faces (a body: faces joined
// through edges): a body that crosses itself keeps its faces.
#pragma once

#include <memory>
#include <optional>

#include "hollowing/BodyWindings.h"
#include "kernels/AABB.h"
#include "kernels/MeshMatrices.h"

namespace volcore {

struct UnionSkin {
  kernels::MatrixX3f V;
  kernels::MatrixX3i F;
  // The solid angle of the mesh, summed body by body, that the faces were
  // judged with.
  std::unique_ptr<const BodyWindings> windings;
};

// The skin of (V, F), whose query tree is given, with
// the pieces of cut faces no longer than pieceSize; nullopt when it is the
// whole mesh (always for a mesh of one body, and for bodies whose boxes
// meet no other's). The skin's faces are the kept faces of F, in order, then
// the pieces, over the rows of V followed by three new rows per piece.
std::optional<UnionSkin> union_skin(const kernels::VerticesRef& V, const kernels::FacesRef& F,
                                    const kernels::AABB& tree, float pieceSize);

}  // namespace volcore
