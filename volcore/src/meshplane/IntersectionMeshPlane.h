// The cut of a triangle mesh by a plane, through the mesh's query tree, as
// ordered paths of 3D points with the normal of the face each point comes
// from. Execute records one IntersectionOnFace per face the plane crosses,
// in the order of a depth-first, left-first walk of the tree; EvaluatePaths
// links the records that share a crossing point and chains them into paths.
// A closed crossing gives a path whose last point repeats its first one; an
// open crossing (the plane passes through a gap of the surface) gives one
// path from one side of the gap to the other, whichever of its records the
// chaining starts from.
// Everything is in floats; nothing is kept between calls, so many cuts of
// one mesh may run at once on several threads.
#pragma once

#include <Eigen/Core>

#include <vector>

#include "T3D/TVec3.h"
#include "kernels/AABB.h"
#include "kernels/MeshMatrices.h"
#include "meshplane/IntersectionOnFace.h"

namespace volcore::Tarvo3D::LibrariesLEGACY::Math {

using Path = std::vector<MVec3f>;
// A list of paths, or beside it the parallel list of their normal lists
// (entry j of normal list i belongs to point j of path i).
using Paths = std::vector<Path>;

class IntersectionMeshPlane {
 public:
  using Vertices = kernels::VerticesRef;
  using Faces = kernels::FacesRef;

  // Appends the crossings of the plane through planePoint with normal
  // planeNormal. With stayInComponent, only the faces of the face component
  // (ids in components) of the face nearest to planePoint are cut.
  // Throws std::invalid_argument when the tree was built over a mesh with
  // other row counts, or when the component ids asked for do not cover the
  // faces; std::out_of_range for a face whose vertex numbers are not rows
  // of V.
  static void Execute(const Vertices& V, const Faces& F, const kernels::AABB& tree, const Eigen::VectorXi& components,
                      const MVec3f& planePoint, const MVec3f& planeNormal, bool stayInComponent,
                      std::vector<IntersectionOnFace>& records);

  // The tree walk from node `index`: subtrees whose box cannot reach the
  // plane n . x + d = 0 are skipped; a leaf is cut when component is -1 or
  // its face's component id.
  static void IntersectionMeshAabbPlane(const kernels::AABB& tree, int32_t index, const MVec3f& n, float d,
                                        std::vector<IntersectionOnFace>& records, const Vertices& V, const Faces& F,
                                        const Eigen::VectorXi& components, int component);

  // The faces of the leaves the tree walk reaches, in walk order.
  static void FacesNearPlane(const kernels::AABB& tree, int32_t index, const MVec3f& n, float d,
                             const Eigen::VectorXi& components, int component, std::vector<int32_t>& faces);

  // Whether the node's box may touch the plane: the plane's distance from its
  // centre is within its half extent projected on the normal, plus
  // tolerance.
  static bool CheckIntersectionAabbPlane(const kernels::AABB::Node& node, const MVec3f& n, float d, float tolerance);

  // Appends the crossing of the plane with face `face`, if it has one.
  static void FillIntersectionOnFace(int face, const Vertices& V, const Faces& F, const MVec3f& n, float d,
                                     std::vector<IntersectionOnFace>& records);

  // Links every record to the records that share its first and second end.
  static void LinkIntersectionOnFaces(std::vector<IntersectionOnFace>& records);

  // Links the records, then chains them into paths, appended to paths with
  // their normal lists appended to normals. The records must not move
  // between the two steps, which is why both happen here.
  static void EvaluatePaths(std::vector<IntersectionOnFace>& records, Paths& paths, Paths& normals);
};

}  // namespace volcore::Tarvo3D::LibrariesLEGACY::Math
