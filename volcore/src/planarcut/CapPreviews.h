// The preview meshes of one cap of a planar cut: the inner mesh, the cap's
// region filled with triangles, and the border mesh, a closed tube of a given
// radius along every outline of the cap. Both read the cut as its last update
// left it and place their vertices in the cut mesh's model space (mapped by
// an output matrix), like the result meshes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "T3D/MMesh.h"
#include "T3D/MOrthoMat4f.h"
#include "T3D/MVec2f.h"
#include "planarcut/SliceMesh.h"
#include "planarcut/Transform.h"

namespace volcore {

// The number of caps of the cut's section; throws OperationError naming the
// index when capIndex (0-based) is not one of them.
void RequireCapIndex(const SliceMesh& cut, int32_t capIndex);

// The most points around the border tube: rings of 16 to 64 points are what
// previews use; far more only costs memory (a ring per section vertex).
inline constexpr int32_t kMaxCapSectionSize = 4096;

// The bytes a border tube takes per vertex (the vertex and its two
// triangles), and the most its mesh may take: far below what 32-bit indices
// can number.
inline constexpr int64_t kBorderTubeVertexBytes = sizeof(MVec3f) + 2 * sizeof(MIndexedTriangle);
inline constexpr int64_t kMaxBorderTubeBytes = int64_t{1} << 30;

// Throws OperationError when the mesh, with the border tube of cap capIndex
// and sectionSize points per ring after what it holds, would take more than
// kMaxBorderTubeBytes.
void RequireBorderFits(const SliceMesh& cut, const MMesh& mesh, int32_t capIndex, int64_t sectionSize);

// Both previews take a capIndex (0-based) that names a cap (RequireCapIndex).
// Appends the fill of cap capIndex: one vertex per section vertex
// of the cap, its outer outline first, and the triangles of its
// triangulation turned so that they face along the plane normal, with the
// equal points of a run along an outline as one vertex (EqualPointRuns): no
// triangle names a vertex twice. A cap
// without outlines adds nothing. Throws OperationError, leaving the mesh
// unchanged, when the cap cannot be triangulated.
void FillCapInnerMesh(const SliceMesh& cut, MMesh& mesh, int32_t capIndex, const Transform& plane,
                      const MOrthoMat4f& outputMatrix);

// Appends one closed tube per outline of cap capIndex: at every outline vertex
// a ring of section.size() points (px, py) placed at radius·px across the
// outline in the plane and radius·py along the plane normal, measured in the
// plane's space, each ring joined to the next. V·K vertices and 2·V·K
// triangles for V section vertices and K section points. Where an outline
// repeats a point or turns back, the tube's direction there comes from the
// nearest distinct neighbours, or else from the previous ring. Throws as
// RequireBorderFits.
void FillCapBorderMesh(const SliceMesh& cut, MMesh& mesh, int32_t capIndex, const std::vector<MVec2f>& section,
                       float radius, const Transform& plane, const MOrthoMat4f& outputMatrix);

// The unit circle sampled at `size` points from (1, 0) counter-clockwise,
// shared process-wide: the table is rebuilt only when the size differs from
// the last one asked for, and the snapshot returned stays valid while
// another call rebuilds it. A negative size throws std::length_error and
// leaves the table as it was.
std::shared_ptr<const std::vector<MVec2f>> UnitCircleSection(int32_t size);

}  // namespace volcore
