// A cut mesh's vertices in plane coordinates: above all their heights above
// the cut plane, and which of them are taken to lie on it.
//
// Heights are computed in double from the float positions and matrices: where
// the plane meets a face of the model at a small angle θ, an error e in the
// heights of its corners moves the face's line of section by e/θ, so at a
// tilt of 1e-6 rad one float step of a height would move it by millimetres,
// and two bodies touching along that face would be cut along different lines.
//
// A vertex nearer the plane than the rounding length is put on the plane
// (height 0): float rounding of the plane, or of a model stored in floats,
// cannot place it more precisely. Moving it there moves the section lines of
// its faces by up to the rounding length over their angle with the plane, so
// on a flat face of the model (two or more triangles joined across edges and
// exactly coplanar) the distance is the rounding length times that angle:
// the face's section line then moves by rounding at most, and bodies lying
// on one plane are cut along one line whatever their mesh. A flat face
// parallel to the plane up to rounding (of the plane's float normal, and of
// its corners' float positions over the face's width: a face stored in
// floats is flat only to rounding, and its small exactly flat pieces take
// tilts of their own from it) is put on the plane as a whole when one of its
// vertices is within rounding of it. A lone triangle says nothing of the
// face it stands for (three points always lie on a plane), so its corners
// take the rounding length itself; one lying within it of the plane with all
// three corners is put on the plane whole, whatever the flat faces beside it
// say of the corners they share, so that it leaves no sliver.
//
// Where the model only touches the plane, by less than a float step of the
// positions and of the plane's origin (vertices on one side, joined across
// edges, whose other neighbours all lie on the other side), they are put on
// the plane too: the piece cut off there would be thinner than its float
// positions can hold, a part of no volume.
#pragma once

#include <cstdint>
#include <vector>

#include "T3D/TVec3.h"
#include "planarcut/InputMesh.h"
#include "planarcut/SlicePlane.h"

namespace volcore {

// Fills planePositions with every mesh vertex in plane coordinates: x and y
// through the mesh's and the plane's float matrices, z its height above the
// plane (0 for a vertex taken to lie on it). Returns the vertices taken to
// lie on it, in increasing order.
std::vector<int32_t> SetPlanePositions(const InputMesh& mesh, const SlicePlane& plane, float roundingLength,
                                       std::vector<MVec3f>& planePositions);

}  // namespace volcore
