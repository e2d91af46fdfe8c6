// The engine's debug products: per-vertex colours of the groups or the
// minima, octahedron markers at points, the refined mesh of every group, and
// the removal of trailing markers from a mesh. Nothing in the addon calls
// them; they make the intermediate results visible while diagnosing.
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "parallel/parallel_for_loop.h"
#include "supports/SupportPointsAlgo.h"

namespace volcore {

const MVec3f s_sphereVertices[6] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
const MIndexedTriangle s_sphereIndices[8] = {{{0, 2, 5}}, {{0, 5, 3}}, {{0, 3, 4}}, {{0, 4, 2}},
                                             {{1, 5, 2}}, {{1, 3, 5}}, {{1, 2, 4}}, {{1, 4, 3}}};
std::vector<MVec3f> g_debugPts;

namespace {

constexpr uint32_t kUngroupedColor = 0xFFFFFF;
constexpr uint32_t kMinimumColor = 0xFF0000;
constexpr size_t kPaletteSize = 128;

// 128 different colours: the primaries, their mixes and greys first, then
// three channels of five levels each that none of those uses.
constexpr std::array<uint32_t, kPaletteSize> makePalette() {
  std::array<uint32_t, kPaletteSize> palette = {0xFFFFFF, 0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00,
                                                0x00FFFF, 0xFF00FF, 0x808080, 0xFF8080, 0x80FF80, 0x8080FF};
  constexpr uint32_t levels[5] = {0x20, 0x40, 0x50, 0xA0, 0xD0};
  for (size_t i = 12; i < kPaletteSize; ++i) {
    const size_t k = i - 12;
    palette[i] = levels[k / 25] << 16 | levels[k / 5 % 5] << 8 | levels[k % 5];
  }
  return palette;
}

constexpr bool allDifferent(const std::array<uint32_t, kPaletteSize>& palette) {
  for (size_t i = 0; i < kPaletteSize; ++i) {
    for (size_t j = i + 1; j < kPaletteSize; ++j) {
      if (palette[i] == palette[j]) return false;
    }
  }
  return true;
}

constexpr std::array<uint32_t, kPaletteSize> COLOR_PALETTE = makePalette();
static_assert(allDifferent(COLOR_PALETTE), "every group colour must be told apart");

// Replaces the marker mesh by one octahedron per point: corner(i, s) is where
// octahedron vertex s of point i lands (input space); the triangles of marker
// i index its vertices from 6 * i.
template <class Corner>
void rebuildMarkers(size_t pointCount, std::vector<MVec3f>& vertices, std::vector<MIndexedTriangle>& triangles,
                    Corner&& corner) {
  vertices.clear();
  triangles.clear();
  vertices.reserve(6 * pointCount);
  triangles.reserve(8 * pointCount);
  for (size_t i = 0; i < pointCount; ++i) {
    for (const MVec3f& s : s_sphereVertices) vertices.push_back(corner(i, s));
    const int32_t base = static_cast<int32_t>(6 * i);
    for (const MIndexedTriangle& t : s_sphereIndices) triangles.push_back({{t[0] + base, t[1] + base, t[2] + base}});
  }
}

MVec3f unitMarkerAxis(const MVec3f& v) { return v * (1 / v.Length()); }

// The axis of the largest |component|; a later axis wins only when strictly larger.
int largestNormalAxis(const MVec3f& v) {
  int axis = 0;
  if (std::fabs(v.y) > std::fabs(v.x)) axis = 1;
  if (std::fabs(v.z) > std::fabs(v[axis])) axis = 2;
  return axis;
}

}  // namespace

bool SupportPointsAlgo::FillColorsFromOverhangArea() {
  if (mesh.vertexCount <= 0) return false;
  vertexColors.resize(mesh.vertexCount);
  const MPackedInds& corners = topology.cornerLists;
  parallel_for_loop(
      static_cast<unsigned>(mesh.vertexCount),
      [&](int begin, int end) {
        for (int v = begin; v < end; ++v) {
          const int32_t count = corners.Count(v);
          if (count == 0) {
            vertexColors[v] = kUngroupedColor;
            continue;
          }
          const int32_t* items = corners.Items(v);
          int32_t group = 0;
          for (int32_t k = 0; k < count; ++k) group = std::max(group, faceGroups[items[k] / 3]);
          vertexColors[v] = COLOR_PALETTE[group % kPaletteSize];
        }
      },
      true);
  return true;
}

bool SupportPointsAlgo::FillColorsFromMinima() {
  if (mesh.vertexCount <= 0) return false;
  vertexColors.assign(mesh.vertexCount, kUngroupedColor);
  for (const int32_t v : minimaVertices) vertexColors[v] = kMinimumColor;
  return true;
}

bool SupportPointsAlgo::BuildPointSpheres(const std::vector<MVec3f>& points) {
  if (points.empty()) return false;
  rebuildMarkers(points.size(), markerVertices, markerTriangles,
                 [&](size_t i, const MVec3f& s) { return inverseMatrix.Apply(points[i] + s * markerRadius); });
  return true;
}

// Each octahedron reaches markerRadius along the point's normal and half of
// it sideways. A normal without a direction (every |component| at most 1e-10,
// or not a number) gets the unoriented octahedron of the plain points.
bool SupportPointsAlgo::BuildPointSpheres(const std::vector<SupportPoint>& points) {
  if (points.empty()) return false;
  // The local frame of every point: its columns, scaled by the radius.
  struct Frame {
    MVec3f side, across, along;
  };
  std::vector<Frame> frames(
      points.size(), {MVec3f::s_unitX * markerRadius, MVec3f::s_unitY * markerRadius, MVec3f::s_unitZ * markerRadius});
  for (size_t i = 0; i < points.size(); ++i) {
    const MVec3f& n = points[i].normal;
    const int axis = largestNormalAxis(n);
    if (!(std::fabs(n[axis]) > 1e-10f)) continue;
    MVec3f e = MVec3f::s_zero;
    e[(axis + 1) % 3] = 1;
    const MVec3f u = unitMarkerAxis(n.Cross(e));
    const MVec3f v = unitMarkerAxis(u.Cross(n));
    frames[i] = {u * -(markerRadius / 2), v * (markerRadius / 2), unitMarkerAxis(n) * markerRadius};
  }
  rebuildMarkers(points.size(), markerVertices, markerTriangles, [&](size_t i, const MVec3f& s) {
    const Frame& f = frames[i];
    return inverseMatrix.Apply(points[i].position + f.side * s.x + f.across * s.y + f.along * s.z);
  });
  return true;
}

bool SupportPointsAlgo::BuildMinimaSpheres() { return BuildPointSpheres(minimaPositions); }

bool SupportPointsAlgo::BuildSupportPointsSpheres() { return BuildPointSpheres(supportPoints); }

bool SupportPointsAlgo::BuildOverhangMeshes() {
  std::vector<PoissonSpreadingAlgo> algos;
  GeneratePoissonSpreadingAlgosByGroup(algos);
  overhangMeshes.clear();
  overhangMeshes.reserve(algos.size());
  for (PoissonSpreadingAlgo& algo : algos) {
    algo.TesselateMesh();
    MMesh& refined = overhangMeshes.emplace_back(std::move(algo.groupMesh));
    for (MVec3f& vertex : refined.vertices) vertex = inverseMatrix.Apply(vertex);
  }
  return !algos.empty();
}

// A marker is the octahedron's 8 triangles, in table order, over the 6
// vertices just before the ones already examined; markers are stripped from
// the end while at least one vertex and one triangle stay.
bool SupportPointsAlgo::RemovePointSpheres(MMeshReference& view) {
  const auto isMarkerAtEnd = [&view] {
    if (view.triangleCount <= 8 || view.vertexCount <= 6) return false;
    const int32_t base = view.vertexCount - 6;
    const MIndexedTriangle* tail = view.triangles + (view.triangleCount - 8);
    for (int t = 0; t < 8; ++t) {
      for (int k = 0; k < 3; ++k) {
        if (tail[t][k] != s_sphereIndices[t][k] + base) return false;
      }
    }
    return true;
  };
  bool removed = false;
  while (isMarkerAtEnd()) {
    view.triangleCount -= 8;
    view.vertexCount -= 6;
    removed = true;
  }
  return removed;
}

}  // namespace volcore
