// What each body of one placed mesh stands for in its layers, and whether
// its sections must be united rather than nested.
//
// A body is a face component (faces joined through shared edges). A closed
// body of positive volume is solid; one of negative volume (its faces
// facing inward) is a cavity when it lies inside a solid body, and otherwise
// an inside-out solid. A cavity empties every solid of its level where it
// reaches (bodies hollowed as a whole keep the wall from their union's
// outside, and their cavity runs through all of them): a body reaching into
// a cavity through its wall is emptied there too. A body's level is the
// number of cavities it lies wholly in (its box inside theirs): a solid
// standing free inside a cavity (a captive part) is of level 1, a cavity
// inside that solid of level 1 too, and so on.
//
// Nesting the section outlines of a mesh by containment, an outline inside
// another being a hole, gives the right layers only while no two solids of
// one level share space, no cavity reaches into more than one solid of its
// level and no edge joins more than two faces. Bodies that overlap, stand
// in one another or share an edge (parts saved side by side without a
// union, a model hollowed as a whole), or a cavity that spans several of
// them, need their sections united level by level: the material of a layer
// is the union of the level-0 solids less the level-0 cavities, with the
// level-1 solids added back and the level-1 cavities taken away, and so on.
#pragma once

#include <Eigen/Core>

#include <cstdint>
#include <memory>
#include <vector>

#include "kernels/AABB.h"
#include "kernels/MeshMatrices.h"
#include "mesh/Mesh.h"

namespace volcore {

struct BodyRoles {
  // Whether the sections must be united. False for a mesh that containment
  // nesting slices right, and for any mesh with a body that is not closed or
  // a coordinate that is not finite: those keep being nested.
  bool unite = false;
  // The body of each face (only when unite is set).
  Eigen::VectorXi bodyOfFace;
  // Per body: whether it is a cavity, whether an edge of it joins other than
  // two faces (its own outlines may then cross or touch), and its level.
  std::vector<uint8_t> isCavity;
  std::vector<uint8_t> isTangled;
  std::vector<int32_t> level;
};

// The roles of the bodies of (V, F); tree is the query tree of (V, F).
// Throws std::out_of_range when a vertex number of F is not a row of V.
BodyRoles FindBodyRoles(const kernels::VerticesRef& V, const kernels::FacesRef& F, const kernels::AABB& tree);

// The roles kept in the Mesh when they were found through `tree`, else
// found now and kept there.
std::shared_ptr<const BodyRoles> BodyRolesOf(Mesh& mesh, const kernels::VerticesRef& V, const kernels::FacesRef& F,
                                             const std::shared_ptr<const kernels::AABB>& tree);

}  // namespace volcore
