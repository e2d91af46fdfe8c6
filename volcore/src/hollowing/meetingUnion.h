// The union of a group of overlapping closed bodies, worked out only where
// their surfaces meet.
//
// A body's faces far from the others stay as they are in the union; only the
// faces that meet another body's are split along the curves where the
// surfaces cross, and each piece, and each stretch of whole faces between
// such curves, is kept or dropped as one: dropped when it lies inside
// another body of the group. So the work grows with the faces near the
// other bodies, not with the bodies: a figure of a million faces standing in
// a base of a few hundred is united from the few thousand faces around the
// base's top.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "hollowing/sealedCavities.h"
#include "kernels/AABB.h"

namespace volcore {

// The faces of one group of bodies, by their numbers in the model.
struct BodyGroupFaces {
  // Per face of the model, the body (face component) it belongs to.
  const std::vector<int32_t>* bodyOfFace = nullptr;
  // Per body, whether it is in the group.
  const std::vector<uint8_t>* inGroup = nullptr;
  // The group's faces that may lie inside or cross another of its bodies
  // (those whose boxes meet another body's box), in increasing order; the
  // others lie outside every other body.
  std::vector<int32_t> near;
  // Those of them that meet a face of another body of the group, in
  // increasing order.
  std::vector<int32_t> meeting;
  // Every two bodies of the group whose surfaces meet.
  std::vector<std::pair<int32_t, int32_t>> meetingBodies;
  // How many faces the group's bodies have, and how many pairs of faces of
  // different bodies meet.
  size_t faceCount = 0;
  size_t meetingFacePairs = 0;
};

// The faces across the edges of the model's faces, read from the drain-hole
// cutter's topology of the loaded model (its faces first, in their order).
struct FaceAdjacency {
  // Per loaded half-edge (corner 3t + k: from corner k of loaded face t to
  // the next), the opposite half-edge, or a negative value on an edge not
  // shared by exactly two faces.
  const std::vector<int32_t>* opposite = nullptr;
  // Whether the loaded faces run the other way round, corners 1 and 2
  // swapped (under a mirror).
  bool mirrored = false;

  // The face across edge k of the model face (from its corner k to corner
  // k + 1), or -1 when two faces do not share that edge.
  int32_t Across(int32_t face, int k) const {
    // A loaded face (0, 2, 1) runs the model's edge k the other way as its
    // half-edge 2 - k.
    const int32_t link = (*opposite)[3 * static_cast<size_t>(face) + static_cast<size_t>(mirrored ? 2 - k : k)];
    return link >= 0 ? link / 3 : -1;
  }
};

// What the union of a group changes in the model.
struct GroupUnion {
  // The faces the union drops, in increasing order: the meeting faces (their
  // kept pieces replace them), the near faces buried in another body and
  // the faces of bodies repeating one of the group's.
  std::vector<int32_t> droppedFaces;
  // The points where the surfaces cross, x y z each, numbered from the first
  // new vertex number the union was given.
  std::vector<double> addedPoints;
  // The faces the union adds, three vertex numbers each: the kept pieces of
  // the meeting faces, facing as the faces they were cut from.
  std::vector<int32_t> pieces;
  // Per piece, the dropped face it was cut from; empty when the pieces are
  // not known by their faces (the union of whole bodies builds a new
  // surface).
  std::vector<int32_t> pieceFaces;
};

// The union of the group's bodies (closed, manifold, their near faces not
// crossing each other) in the model whose query tree is `tree` and whose
// faces meet as `adjacency` tells. Where its bodies meet three or more to a
// ring (three parts sunk into one another), every crossing is found by one
// refinement of all the meeting faces, as long as the pairs of faces that
// meet are few beside the bodies' faces. nullopt when it cannot be formed
// here: the crossings cannot be worked out (a face of no area where bodies
// meet, a case the corefinement refuses, bodies of few faces meeting to a
// ring, or piled into one another), a stretch cannot be told inside or
// outside, or the union would not be a closed manifold surface. shareDone
// receives the share of the work done (0 to 1, rising) at each step of the
// corefinement or refinement and after its later stages; what it throws ends
// the union.
std::optional<GroupUnion> uniteWhereBodiesMeet(const FaceSoup& model, const BodyGroupFaces& group,
                                               const kernels::AABB& tree, const FaceAdjacency& adjacency,
                                               int32_t firstNewVertex, const std::function<void(double)>& shareDone);

}  // namespace volcore
