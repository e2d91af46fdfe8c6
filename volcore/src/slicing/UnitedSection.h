// The section of a placed mesh whose bodies share space (BodyRoles.h) at one
// plane: the material of the layer, the bodies united level by level, as
// polygons with holes in world X and Y, oriented for the rasteriser.
//
// Each face that the plane crosses gives one directed segment with the
// face's solid side on its left (seen from above in world space), between
// the crossings of its two cut edges; a corner on the plane counts as above
// it, so that every cut edge is crossed at one point, computed the same way
// from either face, and a face lying in the plane gives none. The segments of
// a closed body chain into closed loops whatever edges more than two of its
// faces share: each cut edge starts as many segments as it ends. Around a
// solid the loops wind once for each body that holds a point, around a
// cavity once the other way: each level's solids are united by the
// positive-winding rule and its cavities by the negative one.
//
// Loops are grouped where their boxes meet. A group of solids of one level,
// each with no edge shared by more than two faces, is nested body by body
// by containment, as each body alone would be: the rasteriser blends the
// polygons of a layer over one another, which unites the bodies as it
// unites placed objects. A group that holds a cavity, several levels or a
// body whose own outlines may cross is united by Clipper on integer
// coordinates, of a power-of-two step fine enough that only the last bits
// of the floats are rounded.
//
// The faces of a body that is not closed give no segments: that body is cut
// through a query tree of its own and nested (NestedSection.h), as the body
// placed alone would be, and blended over the rest by the rasteriser.
#pragma once

#include "T3D/MOrthoMat4f.h"
#include "T3D/TVec3.h"
#include "kernels/AABB.h"
#include "kernels/MeshMatrices.h"
#include "slicing/BodyRoles.h"
#include "slicing/CacheSlices.h"

namespace volcore {

struct SectionPlane {
  MVec3f point;   // in object space
  MVec3f normal;  // unit, in object space, pointing up in world space
};

void AppendUnitedSection(const kernels::VerticesRef& V, const kernels::FacesRef& F, const kernels::AABB& tree,
                         const BodyRoles& roles, const MOrthoMat4f& matrix, const SectionPlane& plane,
                         CacheSlices::Layer& layer);

}  // namespace volcore
