// The solid angle a mesh of several bodies subtends, summed body by body.
//
// A body is a set of faces joined through edges. A closed body
// (each of its edges used as often one way as the other) winds a whole
// number of times off its faces and not at all outside its box: it is
// evaluated only at the points its box holds, over its own faces. The
// bodies that are not closed are evaluated everywhere, together. Where
// bodies crowd, this is much cheaper than the whole mesh's winding number:
// a point near the surface sees closely only the few bodies around it, and
// each body's tree groups only its own faces, so that one body's large or
// long faces do not widen the nodes that hold another's small ones.
//
// Once built, it is only read: any number of threads may query it at once.
#pragma once

#include <Eigen/Geometry>

#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

#include "kernels/AABB.h"
#include "kernels/MeshMatrices.h"
#include "kernels/fast_winding_number.h"

namespace volcore {

// visit(face) for the face of each leaf of the tree whose box meets `box`,
// always in the same order for the same leaves. A visit that returns a
// bool ends the walk by returning false.
template <class Visit>
void forEachLeafMeeting(const kernels::AABB& tree, const Eigen::AlignedBox3f& box, const Visit& visit) {
  std::vector<int32_t> stack{tree.root()};
  while (!stack.empty()) {
    const int32_t node = stack.back();
    stack.pop_back();
    if (!tree.node(node).box.intersects(box)) continue;
    if (tree.is_leaf(node)) {
      if constexpr (std::is_same_v<decltype(visit(int32_t{})), bool>) {
        if (!visit(tree.node(node).primitive)) return;
      } else {
        visit(tree.node(node).primitive);
      }
    } else {
      stack.push_back(tree.left(node));
      stack.push_back(tree.right(node));
    }
  }
}

class BodyWindings {
 public:
  // Over the faces F of V, body[f] being the body of face f, from 0 to
  // count - 1.
  BodyWindings(const kernels::VerticesRef& V, const kernels::FacesRef& F, const Eigen::VectorXi& body, int count);

  // Whether the body is closed.
  bool isClosed(int body) const { return closed_[size_t(body)]; }
  bool hasOpenBodies() const { return !open_.empty(); }
  // The share of solidAngle(q) that the bodies that are not closed
  // subtend: 0 where every body is closed.
  float openSolidAngle(const Eigen::RowVector3f& q,
                       float accuracyScale = kernels::FastWindingNumber::kAccuracyScale) const {
    return open_.empty() ? 0.0f : open_.solid_angle(q, accuracyScale);
  }
  // The solid angle at q, in steradians.
  float solidAngle(const Eigen::RowVector3f& q, float accuracyScale = kernels::FastWindingNumber::kAccuracyScale) const;
  // The solid angles at the rows of Q into out (out.size() == Q.rows()),
  // each the very value solidAngle gives.
  void solidAngles(const kernels::VerticesRef& Q, std::span<float> out,
                   float accuracyScale = kernels::FastWindingNumber::kAccuracyScale) const;

 private:
  // The boxes of the closed bodies, and a query tree over them.
  void indexBoxes(const kernels::VerticesRef& V, const kernels::FacesRef& F,
                  const std::vector<std::vector<Eigen::Index>>& faces);

  std::vector<bool> closed_;                          // of each body
  std::vector<kernels::FastWindingNumber> windings_;  // of each closed body
  kernels::FastWindingNumber open_;                   // of the bodies that are not closed
  std::vector<Eigen::AlignedBox3f> boxes_;
  std::vector<int32_t> boxedBodies_;  // the closed bodies, in the order of boxTree_'s faces
  kernels::AABB boxTree_;
};

}  // namespace volcore
