// What each body of one placed mesh stands for in its layers, and whether
// its sections must be united rather than nested.
//
// A body is a face component (faces joined through shared edges). A body
// whose faces use every edge as often one way as the other is closed: it
// bounds a volume and its faces agree on their facing. A closed body of
// positive volume is a solid. One of negative volume (its faces facing
// inward) is a cavity when it lies wholly inside the solid material, the
// union of the solids: its surface meets the surface of a solid only where
// both lie inside another solid (a cavity of bodies hollowed as a whole
// crosses the buried faces of the bodies it runs through). Otherwise it is a
// solid saved inside out, and cures as a solid. A cavity empties every solid
// of its level where it reaches: a body pushed into it through its wall is
// emptied there too. A body lies in a cavity when it lies wholly inside it,
// touching the cavity's wall from inside or not: its surface crosses the
// cavity's nowhere and a point of it off the cavity's wall is inside. A
// body's level is the number of cavities it lies in: a captive part is of
// level 1, a cavity inside it of level 1 too, and so on.
//
// The roles are those of the bodies as mended (mesh/mendBodies.h): a body
// with a small defect (a missing or turned face, an unwelded seam, a face
// repeating a vertex) takes part as the body it was meant to be, and the
// mesh is then cut as mended. A body the mend cannot close (a T-junction,
// an edge of three faces that leaves it open) has no inside to unite: it
// is cut and nested on its own, as if it were placed alone, and changes
// nothing of how the others slice.
//
// Nesting the section outlines of a mesh by containment, an outline inside
// another being a hole, gives the right layers only while no two solids of
// one level share space, no cavity reaches into more than one solid of its
// level, no edge of a closed body joins more than two faces and no body that
// is not closed meets another. Bodies that overlap, stand in one another or
// share an edge (parts saved side by side without a union, a model hollowed
// as a whole), a cavity that spans several of them, or a defective body
// among others need their sections united level by level: the material of a
// layer is the union of the level-0 solids less the level-0 cavities, with
// the level-1 solids added back and the level-1 cavities taken away, and so
// on; the bodies that are not closed are nested one by one beside it.
#pragma once

#include <Eigen/Core>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "kernels/AABB.h"
#include "kernels/MeshMatrices.h"
#include "mesh/Mesh.h"
#include "mesh/mendBodies.h"

namespace volcore {

enum class BodyRole : uint8_t {
  kSolid,      // closed, of positive volume
  kInsideOut,  // closed, facing inward, not wholly inside the solid material
  kCavity,     // closed, facing inward, wholly inside the solid material
  kOpen,       // not closed: cut and nested on its own
};

// A body that is not closed, as a mesh of its own (its faces in their
// order, its vertices renumbered in theirs) with its query tree: cut as the
// body placed alone would be.
struct LoneBody {
  kernels::MatrixX3f V;
  kernels::MatrixX3i F;
  kernels::AABB tree;
};

// A mesh whose defective bodies were mended, with its query tree: the mesh
// the roles were found on, cut in the given one's place.
struct MendedModel {
  MendedMesh mesh;
  std::shared_ptr<const kernels::AABB> tree;
};

struct BodyRoles {
  // The mended mesh, or null when the mesh is cut as given.
  std::shared_ptr<const MendedModel> mended;
  // Whether the sections must be united. False for a mesh that containment
  // nesting slices right, and for any mesh with a coordinate that is not
  // finite: those keep being nested.
  bool unite = false;
  // The body of each face (only when unite is set).
  Eigen::VectorXi bodyOfFace;
  // Per body: its role, whether an edge of it joins other than two faces
  // (its own outlines may then cross or touch), and its level.
  std::vector<BodyRole> role;
  std::vector<uint8_t> isTangled;
  std::vector<int32_t> level;
  // The bodies that are not closed, in body order (only when unite is set).
  std::vector<LoneBody> loneBodies;
};

// The roles of the bodies of (V, F); tree is the query tree of (V, F).
// Throws std::out_of_range when a vertex number of F is not a row of V.
BodyRoles FindBodyRoles(const kernels::VerticesRef& V, const kernels::FacesRef& F, const kernels::AABB& tree);

// The roles of the bodies of (V, F) as mended (with `mended` set when the
// mend changed the mesh, its query tree built), over the given tree when
// nothing was mended.
BodyRoles FindMendedBodyRoles(const kernels::VerticesRef& V, const kernels::FacesRef& F, const kernels::AABB& tree);

// The faces of (V, F) with every body saved inside out (BodyRole::kInsideOut)
// turned to face outward, as its layers cure it; nullopt when there is no
// such body. For the steps that measure inside and outside by the faces'
// facing (the hollowing's winding numbers, the drain holes' union), so that
// they take each body for what the layers make of it. tree is the query
// tree of (V, F).
std::optional<kernels::MatrixX3i> FacesWithInsideOutBodiesTurned(const kernels::VerticesRef& V,
                                                                 const kernels::FacesRef& F, const kernels::AABB& tree);

// The mended roles kept in the Mesh when they were found through `tree`,
// else found now and kept there.
std::shared_ptr<const BodyRoles> BodyRolesOf(Mesh& mesh, const kernels::VerticesRef& V, const kernels::FacesRef& F,
                                             const std::shared_ptr<const kernels::AABB>& tree);

}  // namespace volcore
