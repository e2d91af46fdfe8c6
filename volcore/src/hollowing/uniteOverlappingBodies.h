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
#include <optional>
#include <vector>

namespace volcore {

// A triangle mesh: x y z per vertex, three indices per triangle.
struct UnitedBodies {
  std::vector<float> positions;
  std::vector<int32_t> indices;
};

// The mesh (vertexCount vertices, triangleCount triangles whose indices all
// address a vertex) with every group of overlapping bodies replaced by the
// closed surface of their union. A body is a component of faces joined
// through shared vertices that encloses a positive volume; two bodies
// overlap when their surfaces meet. The other components (bodies apart from
// the rest, shells facing inward such as a cavity) are kept as they are, and
// so is a body lying wholly inside another without meeting it: it may be a
// part held in a cavity that is not among the faces.
//
// nullopt, the mesh to be taken as it is, when no two bodies overlap, and
// when the union cannot be formed soundly: a body whose box overlaps
// another body's that is not a closed, manifold surface free of faces of no
// area and of faces crossing each other, a union whose rounded surface a
// later union finds crossing itself, or a union that would not be a
// manifold.
std::optional<UnitedBodies> uniteOverlappingBodies(const float* positions, size_t vertexCount, const int32_t* indices,
                                                   size_t triangleCount);

}  // namespace volcore
