// The union of the overlapping bodies of a mesh, as one closed surface.
//
// A model built from parts (limbs sunk into a torso, a post sunk into a box,
// pillars reaching into a figure) holds several closed bodies whose faces
// run inside one another. Cut as it is, a drain hole through such a wall
// meets faces of other bodies buried in the solid. Their union is the solid
// that prints; its surface has no buried faces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "hollowing/meetingUnion.h"
#include "kernels/AABB.h"

namespace volcore {

// The components of a model's faces joined through edges.
struct FaceComponents {
  // Per face, its component; components are numbered from 0 in the order of
  // their lowest face.
  std::vector<int32_t> componentOfFace;
  // Per component: whether every edge is used as often one way as the
  // other (it bounds a volume, though it may touch itself along edges), and
  // whether every edge is used by exactly two faces, once each way.
  std::vector<uint8_t> closed;
  std::vector<uint8_t> manifold;

  size_t Count() const { return closed.size(); }
};

// What uniting the overlapping bodies of a model changes in it.
struct UnitedBodies {
  // One per group of bodies whose surfaces meet and that were united; empty
  // when no group was, the model then being taken as it is.
  std::vector<GroupUnion> unions;
  // The model's faces of the bodies left as they are though their boxes
  // meet another body's: bodies that cannot enter a union, bodies left out of
  // their group's union or of a group whose union failed, and bodies that
  // meet no other body's surface; in increasing order.
  std::vector<int32_t> facesLeftAsGiven;

  bool Unites() const { return !unions.empty(); }
  // Whether every piece of every union is known by the model face it was
  // cut from, so that the union can be laid over the model's own faces.
  bool PiecesKnowTheirFaces() const;
};

// The united model as one mesh: x y z per vertex, three indices per triangle.
struct UnitedMesh {
  // The model without the faces the unions drop, in their order, then the
  // unions' pieces; the model's vertices, then the points the unions add.
  std::vector<float> positions;
  std::vector<int32_t> indices;
  // facesLeftAsGiven by their numbers in this mesh.
  std::vector<int32_t> facesLeftAsGiven;
};

// What replaces every group of overlapping bodies of the mesh
// (vertexCount vertices, triangleCount triangles whose indices all address a
// vertex) by the closed surface of their union. A body is a component of faces joined
// through edges that encloses a positive volume; two bodies overlap when
// their surfaces meet. The other components (bodies apart from the rest,
// shells facing inward such as a cavity) are kept as they are, and so is a
// body lying wholly inside another without meeting it: it may be a part held
// in a cavity that is not among the faces.
//
// A body enters a union when it is a closed, manifold surface of finite
// corners whose faces near other bodies' faces do not cross each other. A
// body that does not is left as it is, alone, and the others are united
// without it. A body repeating another exactly (the same faces, corner for
// corner) goes with it: it is dropped where the group of the body it
// repeats is united or that body meets nothing but its copies, and left as
// it is otherwise. A group's union is worked out where its bodies meet
// (uniteWhereBodiesMeet), its other faces kept as they are; a group that
// cannot be united so (bodies meeting in one plane, small bodies meeting to
// a ring or piled into one another, faces of no area near the others, a
// crossing the corefinement refuses) is united from its whole bodies, faces
// of no area taken out first (uniteWholeBodies), which may leave out, as
// they are, bodies whose union with the others fails; when no union can be
// made, the group's bodies are left as they are. The tree serves to find the
// faces that meet and to tell which stretches of faces lie inside other
// bodies.
//
// components are the mesh's components of faces joined through edges,
// adjacency tells the faces across their edges, and tree is the mesh's query
// tree. progress receives percentages of the work, from
// the calling thread and from the threads it starts; what it throws ends the
// work.
UnitedBodies uniteOverlappingBodies(const float* positions, size_t vertexCount, const int32_t* indices,
                                    size_t triangleCount, const FaceComponents& components,
                                    const FaceAdjacency& adjacency, const kernels::AABB& tree,
                                    const std::function<void(int)>& progress);

// The model with the unions applied, as one mesh.
UnitedMesh unitedMeshOf(const FaceSoup& model, const UnitedBodies& united);

}  // namespace volcore
