// Small meshes for the drain-hole cutter's tests, held in vectors the way JS
// holds them in buffers, and the checks of a working mesh that must hold
// after any edit: opposite half-edges that match the triangles, closed rings
// of pieces, Euler characteristic and volume.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>
#include <set>
#include <utility>
#include <vector>

#include "hollowing/HolesAlgo.h"
#include "kernels/MeshMatrices.h"
#include "mesh/Mesh.h"
#include "mesh/QueryTree.h"
#include "mesh/TempJSMesh.h"

namespace volcore::holesfixtures {

struct SoupMesh {
  std::vector<float> positions;
  std::vector<int32_t> indices;

  int32_t AddVertex(float x, float y, float z) {
    positions.insert(positions.end(), {x, y, z});
    return static_cast<int32_t>(positions.size() / 3 - 1);
  }
  void AddTriangle(int32_t a, int32_t b, int32_t c) { indices.insert(indices.end(), {a, b, c}); }

  // A view over the vectors, with no Geometry record behind it.
  TempJSMesh View() {
    TempJSMesh view;
    view.positions = positions.data();
    view.floatCount = positions.size();
    view.indices = indices.data();
    view.intCount = indices.size();
    return view;
  }
};

// A mesh as a Geometry holds it: buffers, the native record and, when asked,
// the query tree built over exactly those buffers.
struct GeometryMesh {
  SoupMesh soup;
  Mesh record;
  TempJSMesh view;

  explicit GeometryMesh(SoupMesh mesh, bool withTree = true) : soup(std::move(mesh)) {
    view = soup.View();
    view.mesh = &record;
    if (withTree) QueryTreeOf(record, Vertices(), Faces());
  }
  GeometryMesh(const GeometryMesh&) = delete;
  GeometryMesh& operator=(const GeometryMesh&) = delete;
  Eigen::Map<const kernels::MatrixX3f> Vertices() const {
    return kernels::MapVertices(soup.positions.data(), static_cast<Eigen::Index>(soup.positions.size() / 3));
  }
  Eigen::Map<const kernels::MatrixX3i> Faces() const {
    return kernels::MapFaces(soup.indices.data(), static_cast<Eigen::Index>(soup.indices.size() / 3));
  }
};

// A closed sphere of latitude rings (poles as single vertices), outward.
inline SoupMesh UvSphere(int rings, int sectors, float radius) {
  SoupMesh sphere;
  const int32_t north = sphere.AddVertex(0, 0, radius);
  for (int r = 1; r < rings; ++r) {
    const double polar = std::numbers::pi * r / rings;
    for (int s = 0; s < sectors; ++s) {
      const double azimuth = 2 * std::numbers::pi * s / sectors;
      sphere.AddVertex(static_cast<float>(radius * std::sin(polar) * std::cos(azimuth)),
                       static_cast<float>(radius * std::sin(polar) * std::sin(azimuth)),
                       static_cast<float>(radius * std::cos(polar)));
    }
  }
  const int32_t south = sphere.AddVertex(0, 0, -radius);
  const auto ringVertex = [&](int r, int s) { return 1 + (r - 1) * sectors + s % sectors; };
  for (int s = 0; s < sectors; ++s) {
    sphere.AddTriangle(north, ringVertex(1, s), ringVertex(1, s + 1));
    for (int r = 1; r + 1 < rings; ++r) {
      sphere.AddTriangle(ringVertex(r, s), ringVertex(r + 1, s), ringVertex(r + 1, s + 1));
      sphere.AddTriangle(ringVertex(r, s), ringVertex(r + 1, s + 1), ringVertex(r, s + 1));
    }
    sphere.AddTriangle(south, ringVertex(rings - 1, s + 1), ringVertex(rings - 1, s));
  }
  return sphere;
}

// The unit square as (0, 1, 2) and (0, 2, 3) in the plane z = 0, facing +z.
inline SoupMesh UnitSquare() {
  SoupMesh square;
  square.AddVertex(0, 0, 0);
  square.AddVertex(1, 0, 0);
  square.AddVertex(1, 1, 0);
  square.AddVertex(0, 1, 0);
  square.AddTriangle(0, 1, 2);
  square.AddTriangle(0, 2, 3);
  return square;
}

// Loads the mesh with working space = input space and starts a hole, for
// tests of edits that never read the input again (the cutter keeps no view).
inline void LoadForEdits(HolesAlgo& holes, SoupMesh& mesh) {
  TempJSMesh view = mesh.View();
  holes.Initialize(MMat4fBase::s_identity, &view, nullptr);
  holes.mesh = nullptr;
  holes.BeginHole();
}

// An open square patch of n x n cells in the plane z = 0, facing +z.
inline SoupMesh Grid(int n, float size) {
  SoupMesh grid;
  for (int j = 0; j <= n; ++j) {
    for (int i = 0; i <= n; ++i) grid.AddVertex(size * i / n, size * j / n, 0);
  }
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      const int32_t a = j * (n + 1) + i, b = a + 1, c = a + n + 2, d = a + n + 1;
      grid.AddTriangle(a, b, c);
      grid.AddTriangle(a, c, d);
    }
  }
  return grid;
}

// An axis-aligned box centred at the origin, outward (12 triangles).
inline SoupMesh Box(float hx, float hy, float hz) {
  SoupMesh box;
  for (int i = 0; i < 8; ++i) box.AddVertex(i & 1 ? hx : -hx, i & 2 ? hy : -hy, i & 4 ? hz : -hz);
  const int32_t faces[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                                {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
  for (const auto& face : faces) box.AddTriangle(face[0], face[1], face[2]);
  return box;
}

// The same surface facing the other way (an inner wall).
inline SoupMesh Reversed(SoupMesh mesh) {
  for (size_t t = 0; t < mesh.indices.size(); t += 3) std::swap(mesh.indices[t + 1], mesh.indices[t + 2]);
  return mesh;
}

// Two closed tetrahedra that share one edge (0, 1): four half-edges on it.
inline SoupMesh TetrahedraOnOneEdge() {
  SoupMesh mesh;
  mesh.AddVertex(0, 0, 0);
  mesh.AddVertex(1, 0, 0);
  mesh.AddVertex(0.5f, 1, 0.2f);
  mesh.AddVertex(0.5f, 0.3f, 1);
  mesh.AddVertex(0.5f, -1, 0.2f);
  mesh.AddVertex(0.5f, -0.3f, -1);
  for (const int32_t apex : {2, 4}) {
    const int32_t top = apex + 1;
    mesh.AddTriangle(0, apex, 1);
    mesh.AddTriangle(0, 1, top);
    mesh.AddTriangle(1, apex, top);
    mesh.AddTriangle(0, top, apex);
  }
  return mesh;
}

inline double TriangleArea(const MVec3f& a, const MVec3f& b, const MVec3f& c) {
  const MVec3d ab{b.x - a.x, b.y - a.y, b.z - a.z}, ac{c.x - a.x, c.y - a.y, c.z - a.z};
  return ab.Cross(ac).Length() / 2;
}

inline MVec3f CornerPoint(const HolesAlgo& holes, int32_t corner) {
  const int32_t index = holes.triangles[corner];
  return holes.vertices[index ^ (index >> 31)];
}

// Live triangles only.
inline int64_t EulerCharacteristic(const HolesAlgo& holes) {
  std::set<std::pair<int32_t, int32_t>> edges;
  std::set<int32_t> used;
  int64_t faces = 0;
  for (size_t c = 0; c < holes.triangles.size(); c += 3) {
    if (holes.triangles[c] < 0) continue;
    ++faces;
    for (int k = 0; k < 3; ++k) {
      used.insert(holes.triangles[c + k]);
      edges.insert(std::minmax(holes.triangles[c + k], holes.triangles[c + (k + 1) % 3]));
    }
  }
  return static_cast<int64_t>(used.size()) - static_cast<int64_t>(edges.size()) + faces;
}

inline double SignedVolume(const HolesAlgo& holes) {
  double volume = 0;
  for (size_t c = 0; c < holes.triangles.size(); c += 3) {
    if (holes.triangles[c] < 0) continue;
    const MVec3f a = holes.vertices[holes.triangles[c]], b = holes.vertices[holes.triangles[c + 1]],
                 d = holes.vertices[holes.triangles[c + 2]];
    const MVec3d ad{a.x, a.y, a.z}, bd{b.x, b.y, b.z}, dd{d.x, d.y, d.z};
    volume += ad.Dot(bd.Cross(dd)) / 6;
  }
  return volume;
}

// The opposite list describes the triangles: following its decoded entries
// from any half-edge visits exactly the half-edges of the same edge and
// comes back; an edge of two half-edges of opposite directions is an ordinary
// pair (each holds the other), one half-edge alone a border (~h).
inline void ExpectOppositesMatchTriangles(const HolesAlgo& holes) {
  const std::vector<int32_t>& opposite = holes.topology.oppositeHalfEdges;
  ASSERT_EQ(opposite.size(), holes.triangles.size());
  std::map<std::pair<int32_t, int32_t>, std::vector<int32_t>> onEdge;
  for (int32_t h = 0; h < static_cast<int32_t>(holes.triangles.size()); ++h) {
    if (holes.triangles[h - h % 3] < 0) continue;
    onEdge[std::minmax(holes.triangles[h], holes.triangles[HolesAlgo::Next(h)])].push_back(h);
  }
  for (const auto& [edge, members] : onEdge) {
    const bool ordinaryPair = members.size() == 2 && holes.triangles[members[0]] != holes.triangles[members[1]];
    for (const int32_t h : members) {
      if (ordinaryPair) {
        ASSERT_EQ(opposite[h], h == members[0] ? members[1] : members[0])
            << "edge " << edge.first << "-" << edge.second;
        ASSERT_EQ(opposite[opposite[h]], h);
      } else if (members.size() == 1) {
        ASSERT_EQ(opposite[h], ~h) << "border half-edge " << h;
      } else {
        std::set<int32_t> visited;
        int32_t k = h;
        for (size_t step = 0; step <= members.size(); ++step) {
          ASSERT_LT(opposite[k], 0) << "ring member " << k << " holds no complement";
          visited.insert(k);
          k = ~opposite[k];
          if (k == h) break;
        }
        ASSERT_EQ(k, h) << "ring from " << h << " does not come back";
        ASSERT_EQ(visited, std::set<int32_t>(members.begin(), members.end()));
      }
    }
  }
}

// Every loaded triangle's ring of pieces is closed, the rings share no piece,
// and the pieces of a ring cover the loaded triangle's area with its winding.
inline void ExpectPieceRingsCoverLoadedTriangles(const HolesAlgo& holes, const std::vector<MVec3f>& loadedVertices,
                                                 const std::vector<int32_t>& loadedTriangles) {
  std::vector<int32_t> ringOf(holes.triangles.size() / 3, -1);
  for (int32_t t = 0; t < static_cast<int32_t>(loadedTriangles.size() / 3); ++t) {
    const MVec3f &a = loadedVertices[loadedTriangles[3 * t]], &b = loadedVertices[loadedTriangles[3 * t + 1]],
                 &c = loadedVertices[loadedTriangles[3 * t + 2]];
    const MVec3f normal = (b - a).Cross(c - a);
    double area = 0;
    int32_t piece = t;
    do {
      ASSERT_EQ(ringOf[piece], -1) << "piece " << piece << " in two rings";
      ringOf[piece] = t;
      const MVec3f p0 = CornerPoint(holes, 3 * piece), p1 = CornerPoint(holes, 3 * piece + 1),
                   p2 = CornerPoint(holes, 3 * piece + 2);
      area += TriangleArea(p0, p1, p2);
      // Repeated splits leave slivers whose float normals are only rounding.
      ASSERT_GT((p1 - p0).Cross(p2 - p0).Dot(normal), -1e-6 * normal.SquaredLength())
          << "piece " << piece << " of " << t << " turned over";
      piece = holes.nextPiece[piece];
    } while (piece != t);
    ASSERT_NEAR(area, TriangleArea(a, b, c), 1e-4 * TriangleArea(a, b, c)) << "triangle " << t;
  }
}

}  // namespace volcore::holesfixtures
