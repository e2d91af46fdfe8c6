// Outlines and hole closing: holes of known shape closed by ear clipping and
// checked against the faces they replace (count, area, facing), the cache the
// closing leaves against a fresh build, a curved rim, the interior angle, the
// outline blocks per group and the outline twins.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "RepairFixtures.h"
#include "repair/RepairAlgo.h"

namespace volcore::holestest {
namespace {

using repairtest::ExpectLinksMatchFreshBuild;
using repairtest::FixtureMesh;
using repairtest::RepairOf;

using Faces = std::vector<std::array<int32_t, 3>>;

constexpr float kRightAngle = std::numbers::pi_v<float> / 2;

MVec3f faceNormal(const std::vector<MVec3f>& vertices, const MIndexedTriangle& t) {
  return (vertices[t[1]] - vertices[t[0]]).Cross(vertices[t[2]] - vertices[t[0]]);
}

float faceArea(const std::vector<MVec3f>& vertices, const MIndexedTriangle& t) {
  return 0.5f * faceNormal(vertices, t).Length();
}

// A closed octahedron, faces facing outwards.
FixtureMesh octahedron() {
  FixtureMesh mesh;
  const MVec3f x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
  for (const MVec3f& top : {z, -z}) {
    const bool up = top.z > 0;
    const MVec3f ring[4] = {x, y, -x, -y};
    for (int k = 0; k < 4; ++k) {
      if (up)
        mesh.Face(top, ring[k], ring[(k + 1) % 4]);
      else
        mesh.Face(top, ring[(k + 1) % 4], ring[k]);
    }
  }
  return mesh;
}

// A closed prism of height 1 over a counter-clockwise polygon in the plane
// z = 0, its bottom a fan from the polygon's first corner (the polygon must
// be star-shaped from there), faces outwards.
FixtureMesh prism(const std::vector<MVec3f>& polygon) {
  FixtureMesh mesh;
  const MVec3f up{0, 0, 1};
  const size_t n = polygon.size();
  for (size_t k = 0; k < n; ++k) {
    const MVec3f &p = polygon[k], &q = polygon[(k + 1) % n];
    mesh.Face(p, q, q + up);
    mesh.Face(p, q + up, p + up);
  }
  for (size_t k = 1; k + 1 < n; ++k) {
    mesh.Face(polygon[0], polygon[k + 1], polygon[k]);
    mesh.Face(polygon[0] + up, polygon[k] + up, polygon[k + 1] + up);
  }
  return mesh;
}

// A closed pyramid whose top at z = 1 is a 3 x 3 grid of vertices over
// [0, 2]^2, each cell cut along its rising diagonal, and whose sides run to
// an apex below.
FixtureMesh gridPyramid() {
  FixtureMesh mesh;
  const auto at = [](int i, int j) { return MVec3f{static_cast<float>(i), static_cast<float>(j), 1}; };
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) {
      mesh.Face(at(i, j), at(i + 1, j), at(i + 1, j + 1));
      mesh.Face(at(i, j), at(i + 1, j + 1), at(i, j + 1));
    }
  }
  const MVec3f apex{1, 1, -1};
  const MVec3f rim[8] = {at(0, 0), at(1, 0), at(2, 0), at(2, 1), at(2, 2), at(1, 2), at(0, 2), at(0, 1)};
  for (int k = 0; k < 8; ++k) mesh.Face(rim[(k + 1) % 8], rim[k], apex);
  return mesh;
}

// A unit sphere of `bands` rings of quads between the poles, each quad of
// `segments` cut into a lower triangle (one corner on the upper ring) and an
// upper one (two corners there), faces outwards. Vertex 0 is the north pole;
// ring j (1 to bands - 1) follows, then the south pole.
FixtureMesh uvSphere(int bands, int segments) {
  FixtureMesh mesh;
  mesh.vertices.push_back({0, 0, 1});
  for (int j = 1; j < bands; ++j) {
    const double polar = std::numbers::pi * j / bands;
    for (int i = 0; i < segments; ++i) {
      const double azimuth = 2 * std::numbers::pi * i / segments;
      mesh.vertices.push_back({static_cast<float>(std::sin(polar) * std::cos(azimuth)),
                               static_cast<float>(std::sin(polar) * std::sin(azimuth)),
                               static_cast<float>(std::cos(polar))});
    }
  }
  const int32_t south = static_cast<int32_t>(mesh.vertices.size());
  mesh.vertices.push_back({0, 0, -1});
  const auto at = [&](int i, int j) { return j == 0 ? 0 : j == bands ? south : 1 + (j - 1) * segments + i % segments; };
  for (int j = 0; j < bands; ++j) {
    for (int i = 0; i < segments; ++i) {
      if (j + 1 < bands) mesh.Face(at(i, j), at(i, j + 1), at(i + 1, j + 1));
      if (j > 0) mesh.Face(at(i, j), at(i + 1, j + 1), at(i + 1, j));
    }
  }
  return mesh;
}

// The mesh without the faces `cut` selects; the removed faces' area and the
// sum of their normals (area-weighted) are what a good closing restores.
struct PunchedMesh {
  FixtureMesh mesh;
  float holeArea = 0;
  MVec3f holeNormal;
};

PunchedMesh punch(const FixtureMesh& mesh, const std::function<bool(int32_t face)>& cut) {
  PunchedMesh punched{{mesh.vertices, {}}, 0, {}};
  for (int32_t t = 0; t < static_cast<int32_t>(mesh.faces.size()); ++t) {
    const MIndexedTriangle& face = mesh.faces[t];
    if (!cut(t)) {
      punched.mesh.faces.push_back(face);
      continue;
    }
    punched.holeArea += faceArea(mesh.vertices, face);
    punched.holeNormal += faceNormal(mesh.vertices, face);
  }
  return punched;
}

PunchedMesh punchFaces(const FixtureMesh& mesh, const std::vector<int32_t>& faces) {
  return punch(mesh, [&](int32_t t) { return std::find(faces.begin(), faces.end(), t) != faces.end(); });
}

// Faces whose corners all lie in the plane z = height.
PunchedMesh punchAtHeight(const FixtureMesh& mesh, float height) {
  return punch(mesh, [&](int32_t t) {
    const MIndexedTriangle& f = mesh.faces[t];
    return mesh.vertices[f[0]].z == height && mesh.vertices[f[1]].z == height && mesh.vertices[f[2]].z == height;
  });
}

// A cone over a hexagon whose apex is six coincident vertices, one per side,
// as a generated sphere leaves its poles unwelded: the hole at the apex has
// neither area nor normal.
PunchedMesh coneWithUnweldedApex() {
  constexpr int32_t n = 6;
  PunchedMesh cone;
  FixtureMesh& mesh = cone.mesh;
  for (int32_t k = 0; k < n; ++k) {
    const double azimuth = 2 * std::numbers::pi * k / n;
    mesh.vertices.push_back({static_cast<float>(std::cos(azimuth)), static_cast<float>(std::sin(azimuth)), 0});
  }
  for (int32_t k = 0; k < n; ++k) mesh.vertices.push_back({0, 0, 1});
  const int32_t centre = 2 * n;
  mesh.vertices.push_back({0, 0, 0});
  for (int32_t k = 0; k < n; ++k) {
    const int32_t next = (k + 1) % n;
    mesh.Face(k, next, n + next);
    mesh.Face(k, n + next, n + k);
    mesh.Face(centre, next, k);
  }
  return cone;
}

void addFaces(FixtureMesh& mesh, const Faces& faces) {
  const int32_t first = static_cast<int32_t>(mesh.vertices.size());
  for (const auto& f : faces) mesh.Face(first + f[0], first + f[1], first + f[2]);
}

// Outlines built as the repair builds them before closing.
RepairAlgo repairWithOutlines(const FixtureMesh& mesh) {
  RepairAlgo repair = RepairOf(mesh);
  repair.buildOutlines();
  return repair;
}

std::vector<MIndexedTriangle> facesFrom(const RepairAlgo& repair, int32_t first) {
  return {repair.meshTriangles.begin() + first, repair.meshTriangles.end()};
}

struct HoleCase {
  const char* name;
  PunchedMesh punched;
  size_t outlines;
  int32_t closed;
  int32_t newFaces;
  int32_t vertexCopies;
  bool closedAfter;  // no border, non-manifold or non-orientable edge left
};

std::vector<HoleCase> holeCases() {
  const std::vector<MVec3f> lShape = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}};
  PunchedMesh octahedronAndSameWayPair = punchFaces(octahedron(), {0});
  addFaces(octahedronAndSameWayPair.mesh, {{0, 1, 2}, {0, 1, 3}});
  PunchedMesh threeFins;
  addFaces(threeFins.mesh, {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}});
  return {
      {"one missing triangle", punchFaces(octahedron(), {5}), 1, 1, 1, 0, true},
      {"square", punchAtHeight(prism({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}), 1), 1, 1, 2, 0, true},
      {"L", punchAtHeight(prism(lShape), 1), 1, 1, 4, 0, true},
      // Two triangular holes that touch at the grid's centre: one outline
      // through it twice, split there first.
      {"pinched rim", punchFaces(gridPyramid(), {0, 7}), 1, 1, 4, 1, true},
      {"a rim of coincident vertices", coneWithUnweldedApex(), 1, 1, 4, 0, true},
      {"a non-orientable outline stays open", std::move(octahedronAndSameWayPair), 3, 1, 1, 0, false},
      {"a non-manifold outline stays open", std::move(threeFins), 3, 0, 0, 0, false},
  };
}

TEST(RepairHoles, ClosesBorderOnlyOutlinesLikeTheFacesTheyMiss) {
  for (const HoleCase& c : holeCases()) {
    SCOPED_TRACE(c.name);
    RepairAlgo repair = RepairOf(c.punched.mesh);
    EXPECT_TRUE(repair.buildOutlines());
    EXPECT_EQ(repair.outlines.size(), c.outlines);
    const int32_t facesBefore = repair.faceCount(), verticesBefore = repair.vertexCount();
    EXPECT_EQ(repair.closeHoles(), c.closed);
    EXPECT_EQ(repair.faceCount() - facesBefore, c.newFaces);
    EXPECT_EQ(repair.vertexCount() - verticesBefore, c.vertexCopies);
    EXPECT_EQ(std::count_if(repair.outlines.begin(), repair.outlines.end(),
                            [](const RepairAlgo::Outline& o) { return o.halfEdges.empty(); }),
              c.closed);
    // Together the new faces cover the hole once, each facing the way the
    // missing faces faced, and none holds a vertex twice. (A split rim vertex
    // and its copy, millionths apart, are joined by slivers that face no way
    // in particular.)
    float area = 0;
    for (const MIndexedTriangle& face : facesFrom(repair, facesBefore)) {
      EXPECT_TRUE(face[0] != face[1] && face[1] != face[2] && face[2] != face[0]);
      area += faceArea(repair.meshVertices, face);
      if (faceArea(repair.meshVertices, face) > 1e-3f)
        EXPECT_GT(faceNormal(repair.meshVertices, face).Dot(c.punched.holeNormal), 0);
    }
    EXPECT_NEAR(area, c.punched.holeArea, 1e-3f);
    // The edge counts are left for the rebuild that follows the closing.
    ExpectLinksMatchFreshBuild(repair);
    if (!c.closedAfter) continue;
    repair.RebuildTopologyCache();
    EXPECT_EQ(repair.topology.borderCount + repair.topology.nonManifoldCount + repair.topology.nonOrientableCount, 0);
  }
}

TEST(RepairHoles, OneMissingTriangleClosesWithThatTriangle) {
  const FixtureMesh whole = octahedron();
  RepairAlgo repair = repairWithOutlines(punchFaces(whole, {5}).mesh);
  ASSERT_EQ(repair.outlines.size(), 1u);
  const std::vector<int32_t> outline = repair.outlines[0].halfEdges;
  ASSERT_EQ(outline.size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(repair.topology.oppositeHalfEdges[outline[k]], ~outline[k]) << "a border half-edge";
    EXPECT_EQ(repair.endVertex(outline[k]), repair.startVertex(outline[(k + 1) % 3])) << "a loop";
  }
  const int32_t firstNew = repair.cornerCount();
  EXPECT_EQ(repair.closeHoles(), 1);
  ASSERT_EQ(repair.faceCount(), 8);
  std::array<int32_t, 3> added{repair.meshTriangles[7][0], repair.meshTriangles[7][1], repair.meshTriangles[7][2]};
  const std::array<int32_t, 3> missing{whole.faces[5][0], whole.faces[5][1], whole.faces[5][2]};
  std::rotate(added.begin(), std::find(added.begin(), added.end(), missing[0]), added.end());
  EXPECT_EQ(added, missing);
  for (const int32_t h : outline) {
    const int32_t partner = repair.topology.oppositeHalfEdges[h];
    EXPECT_GE(partner, firstNew);
    EXPECT_EQ(repair.topology.oppositeHalfEdges[partner], h);
  }
}

// A closed box over [0, n] x [0, m] x [0, 1] whose top is a grid of unit
// cells, two triangles each, without the cells marked '#' in `cells` (one
// string per row, from y = 0 up, each n long); its sides are strips of unit
// quads on the top's rim, its bottom a grid too. Faces outwards.
PunchedMesh griddedBoxTopWithout(const std::vector<std::string>& cells) {
  const int m = static_cast<int>(cells.size()), n = static_cast<int>(cells[0].size());
  FixtureMesh box;
  const auto at = [](int i, int j, float z) { return MVec3f{static_cast<float>(i), static_cast<float>(j), z}; };
  for (int j = 0; j < m; ++j) {
    for (int i = 0; i < n; ++i) {
      box.Face(at(i, j, 1), at(i + 1, j, 1), at(i + 1, j + 1, 1));
      box.Face(at(i, j, 1), at(i + 1, j + 1, 1), at(i, j + 1, 1));
      box.Face(at(i, j, 0), at(i + 1, j + 1, 0), at(i + 1, j, 0));
      box.Face(at(i, j, 0), at(i, j + 1, 0), at(i + 1, j + 1, 0));
    }
  }
  // The rim counter-clockwise seen from above, each side a strip.
  std::vector<std::array<int, 2>> rim;
  for (int i = 0; i < n; ++i) rim.push_back({i, 0});
  for (int j = 0; j < m; ++j) rim.push_back({n, j});
  for (int i = n; i > 0; --i) rim.push_back({i, m});
  for (int j = m; j > 0; --j) rim.push_back({0, j});
  for (size_t k = 0; k < rim.size(); ++k) {
    const auto [i0, j0] = rim[k];
    const auto [i1, j1] = rim[(k + 1) % rim.size()];
    box.Face(at(i0, j0, 0), at(i1, j1, 0), at(i1, j1, 1));
    box.Face(at(i0, j0, 0), at(i1, j1, 1), at(i0, j0, 1));
  }
  // The top cell of face t (its first 2 of every 4 faces per cell).
  return punch(box, [&](int32_t t) { return t < 4 * n * m && t % 4 < 2 && cells[t / 4 / n][t / 4 % n] == '#'; });
}

// Whether two triangles of the plane z = const overlap by more than their
// sides: no side of either separates them (touching allowed).
bool interiorsOverlap(const std::array<MVec3f, 3>& a, const std::array<MVec3f, 3>& b) {
  const auto separates = [](const std::array<MVec3f, 3>& owner, int k, const std::array<MVec3f, 3>& other) {
    const MVec3f& p = owner[k];
    const MVec3f& q = owner[(k + 1) % 3];
    const double nx = static_cast<double>(q.y) - p.y, ny = static_cast<double>(p.x) - q.x;
    const auto along = [&](const MVec3f& v) { return nx * (v.x - p.x) + ny * (v.y - p.y); };
    // The other triangle lies wholly on the far side of this side's line.
    const double inside = along(owner[(k + 2) % 3]);
    const double least = std::min({along(other[0]), along(other[1]), along(other[2])});
    const double most = std::max({along(other[0]), along(other[1]), along(other[2])});
    return inside > 0 ? most <= 0 : least >= 0;
  };
  for (int k = 0; k < 3; ++k) {
    if (separates(a, k, b) || separates(b, k, a)) return false;
  }
  return true;
}

// A random simply connected set of cells on a grid with a free margin: grown
// from the middle one cell at a time onto a free neighbour, never making two
// cells meet at a corner only nor closing a ring round a free cell.
std::vector<std::string> randomRectilinearCells(std::mt19937& random, int side, int count) {
  std::vector<std::string> cells(side, std::string(side, '.'));
  const auto taken = [&](int i, int j) { return i >= 0 && j >= 0 && i < side && j < side && cells[j][i] == '#'; };
  cells[side / 2][side / 2] = '#';
  for (int placed = 1; placed < count;) {
    const int i = std::uniform_int_distribution<int>(1, side - 2)(random);
    const int j = std::uniform_int_distribution<int>(1, side - 2)(random);
    if (taken(i, j) || !(taken(i - 1, j) || taken(i + 1, j) || taken(i, j - 1) || taken(i, j + 1))) continue;
    // The 8 neighbours in turn round the cell: taken runs among them must
    // be one, each starting on an edge neighbour, for the rim to stay one
    // simple loop.
    const std::array<std::array<int, 2>, 8> ring{
        {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}}};
    int runs = 0;
    bool cornerOnly = false;
    for (int k = 0; k < 8; ++k) {
      const bool here = taken(i + ring[k][0], j + ring[k][1]);
      const bool before = taken(i + ring[(k + 7) % 8][0], j + ring[(k + 7) % 8][1]);
      const bool after = taken(i + ring[(k + 1) % 8][0], j + ring[(k + 1) % 8][1]);
      if (here && !before) ++runs;
      if (k % 2 == 1 && here && !before && !after) cornerOnly = true;
    }
    if (runs != 1 || cornerOnly) continue;
    cells[j][i] = '#';
    ++placed;
  }
  return cells;
}

// Each cell of `cells` as k x k cells: long straight sides with a rim vertex
// at every unit.
std::vector<std::string> scaledCells(const std::vector<std::string>& cells, int k) {
  std::vector<std::string> scaled;
  for (const std::string& row : cells) {
    std::string wide;
    for (const char cell : row) wide.append(static_cast<size_t>(k), cell);
    scaled.insert(scaled.end(), static_cast<size_t>(k), wide);
  }
  return scaled;
}

// Planar holes of many shapes in a box's gridded top: the ears never reach
// over the rest of the rim, so the fill covers the hole once. Its faces face
// up as the top does, no two overlap, their areas add up to the hole's, and
// the box is closed again.
TEST(RepairHoles, PlanarHolesCloseWithoutOverlap) {
  std::mt19937 random(3106);
  struct Case {
    const char* name;
    std::vector<std::string> cells;
  };
  const Case cases[] = {
      {"square", {"....", ".##.", ".##.", "...."}},
      {"L", {"....", ".##.", ".#..", ".#..", "...."}},
      {"U", {"......", ".####.", ".#..#.", ".#..#.", "......"}},
      {"T", {".....", "..#..", "..#..", ".###.", "....."}},
      {"E", {".....", ".###.", ".#...", ".###.", ".#...", ".###.", "....."}},
      {"plus", {".....", "..#..", ".###.", "..#..", "....."}},
      {"comb", {"..........", ".########.", ".#.#.#.#..", ".#.#.#.#..", ".........."}},
      {"zigzag", {"........", ".##.....", "..##....", "...##...", "....##..", "........"}},
      {"random rectilinear", randomRectilinearCells(random, 12, 40)},
      {"another random rectilinear", randomRectilinearCells(random, 12, 60)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PunchedMesh punched = griddedBoxTopWithout(scaledCells(c.cells, 4));
    RepairAlgo repair = repairWithOutlines(punched.mesh);
    ASSERT_EQ(repair.outlines.size(), 1u);
    const int32_t facesBefore = repair.faceCount();
    EXPECT_EQ(repair.closeHoles(), 1);
    std::vector<std::array<MVec3f, 3>> fill;
    float area = 0;
    for (const MIndexedTriangle& face : facesFrom(repair, facesBefore)) {
      fill.push_back({repair.meshVertices[face[0]], repair.meshVertices[face[1]], repair.meshVertices[face[2]]});
      EXPECT_GT(faceNormal(repair.meshVertices, face).z, 0) << "a fill face facing down or edge-on";
      area += faceArea(repair.meshVertices, face);
    }
    EXPECT_NEAR(area, punched.holeArea, 1e-6f);
    for (size_t a = 0; a < fill.size(); ++a) {
      for (size_t b = a + 1; b < fill.size(); ++b)
        EXPECT_FALSE(interiorsOverlap(fill[a], fill[b])) << "fill faces " << a << " and " << b << " overlap";
    }
    repair.RebuildTopologyCache();
    EXPECT_EQ(repair.topology.borderCount + repair.topology.nonManifoldCount + repair.topology.nonOrientableCount, 0);
  }
}

// Square corners all take a right angle: the first ear is position 0, cut
// as (previous, next, it); the last triangle is read from position 0 again,
// where the last vertex moved.
TEST(RepairHoles, SquareHoleCutsPositionZeroFirst) {
  RepairAlgo repair = repairWithOutlines(punchAtHeight(prism({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}), 1).mesh);
  ASSERT_EQ(repair.outlines.size(), 1u);
  const std::vector<int32_t>& outline = repair.outlines[0].halfEdges;
  ASSERT_TRUE(repair.initHole(4, outline.data()));
  EXPECT_EQ(repair.holeNormal, (MVec3f{0, 0, -1})) << "the outline runs clockwise seen from outside";
  std::array<int32_t, 4> p;
  for (int k = 0; k < 4; ++k) {
    p[k] = repair.startVertex(outline[k]);
    EXPECT_EQ(repair.holeVertices[k].angle, kRightAngle);
  }
  repair.closeHole();
  EXPECT_EQ(repair.holeTriangles, (std::vector<int32_t>{p[3], p[1], p[0], p[2], p[1], p[3]}));
  // The first cut (half-edge 0) pairs with the last triangle's side from
  // p[1] to p[3]; the other sides face the outline half-edges.
  EXPECT_EQ(repair.holeOpposites, (std::vector<int32_t>{4, ~outline[0], ~outline[3], ~outline[1], 0, ~outline[2]}));
}

TEST(RepairHoles, ReflexVertexOfAnLIsNeverTheFirstEar) {
  RepairAlgo repair = repairWithOutlines(
      punchAtHeight(prism({{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}}), 1).mesh);
  ASSERT_EQ(repair.outlines.size(), 1u);
  const std::vector<int32_t>& outline = repair.outlines[0].halfEdges;
  ASSERT_TRUE(repair.initHole(6, outline.data()));
  int32_t reflex = -1;
  for (const RepairAlgo::HoleVertex& v : repair.holeVertices) {
    if (repair.meshVertices[v.vertex] == MVec3f{1, 1, 1}) reflex = v.vertex;
    const float expected = repair.meshVertices[v.vertex] == MVec3f{1, 1, 1} ? 3 * kRightAngle : kRightAngle;
    EXPECT_NEAR(v.angle, expected, 1e-6f);
  }
  ASSERT_GE(reflex, 0);
  repair.closeHole();
  ASSERT_EQ(repair.holeTriangles.size(), 12u);
  EXPECT_NE(repair.holeTriangles[2], reflex) << "the first ear";
}

// A sphere without its polar cap, the rim zigzagging between two rings: the
// surface sticks into the hole as spikes. Along such a rim the turns lie
// across the hole normal, so the vertex normal tells convex from reflex, and
// every closing face must still face outwards.
TEST(RepairHoles, CurvedRimClosesFacingOutwards) {
  constexpr int kBands = 12, kSegments = 24, kRimRing = 4;
  const FixtureMesh sphere = uvSphere(kBands, kSegments);
  const auto ringOf = [&](int32_t v) { return v == 0 ? 0 : (v - 1) / kSegments + 1; };
  // The cap above the rim ring, and the upper triangle of each quad below it.
  const PunchedMesh capless = punch(sphere, [&](int32_t t) {
    const MIndexedTriangle& f = sphere.faces[t];
    return (ringOf(f[0]) <= kRimRing) + (ringOf(f[1]) <= kRimRing) + (ringOf(f[2]) <= kRimRing) >= 2;
  });
  RepairAlgo repair = repairWithOutlines(capless.mesh);
  ASSERT_EQ(repair.outlines.size(), 1u);
  ASSERT_EQ(repair.outlines[0].halfEdges.size(), 2u * kSegments);
  const int32_t facesBefore = repair.faceCount();
  EXPECT_EQ(repair.closeHoles(), 1);
  const std::vector<MIndexedTriangle> added = facesFrom(repair, facesBefore);
  EXPECT_EQ(added.size(), 2u * kSegments - 2);
  for (const MIndexedTriangle& face : added) {
    const MVec3f centroid = repair.meshVertices[face[0]] + repair.meshVertices[face[1]] + repair.meshVertices[face[2]];
    EXPECT_GT(faceNormal(repair.meshVertices, face).Dot(centroid), 0)
        << "face " << face[0] << " " << face[1] << " " << face[2] << " faces inwards";
  }
  ExpectLinksMatchFreshBuild(repair);
}

struct AngleCase {
  const char* name;
  MVec3f previous, here, next;
  MVec3f holeNormal, vertexNormal;
  float angle;
};

TEST(RepairHoles, InteriorAngle) {
  const MVec3f x{1, 0, 0}, z{0, 0, 1};
  const AngleCase cases[] = {
      {"convex", {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, z, -z, kRightAngle},
      {"reflex", {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, -z, z, 3 * kRightAngle},
      {"straight on", {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, z, -z, 3.1415927f},
      {"turning back", {0, 0, 0}, {1, 0, 0}, {0, 0, 0}, z, -z, 0},
      {"no vertex normal", {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, z, {0, 0, 0}, 0},
      {"no previous edge", {1, 0, 0}, {1, 0, 0}, {1, 1, 0}, z, -z, 0},
      // A spike across the hole normal: the surface's own normal, which runs
      // the other way round the hole, decides.
      {"the vertex normal decides", {0, 0, 0}, {0, 1, 1}, {0, 2, 0}, z, x, kRightAngle},
      {"the vertex normal decides, reflex", {0, 0, 0}, {0, 1, 1}, {0, 2, 0}, z, -x, 3 * kRightAngle},
  };
  for (const AngleCase& c : cases) {
    SCOPED_TRACE(c.name);
    RepairAlgo repair;
    repair.meshVertices = {c.previous, c.here, c.next};
    repair.holeNormal = c.holeNormal;
    repair.holeVertices = {{0, ~0, 1, 2, {}, 0}, {1, ~1, 2, 0, c.vertexNormal, 0}, {2, ~2, 0, 1, {}, 0}};
    repair.holeVertices[1].updateAngle(repair);
    EXPECT_NEAR(repair.holeVertices[1].angle, c.angle, 1e-6f);
  }
}

TEST(RepairHoles, ClosedMeshHasNoOutlines) {
  RepairAlgo repair = RepairOf(octahedron());
  repair.outlines.resize(2);
  EXPECT_FALSE(repair.buildOutlines());
  EXPECT_TRUE(repair.outlines.empty());
  repair.groupConnectedOutlines();
  EXPECT_EQ(repair.maxOutlinesPerGroup, -1);
  EXPECT_TRUE(repair.groupOutlineOffsets.empty());
  EXPECT_EQ(repair.closeHoles(), 0);
}

// Four separate triangles, one outline each, in face order; the groups of
// their faces are set by hand.
TEST(RepairHoles, OutlineBlocksPerGroup) {
  FixtureMesh mesh;
  addFaces(mesh, {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}, {9, 10, 11}});
  RepairAlgo repair = repairWithOutlines(mesh);
  ASSERT_EQ(repair.outlines.size(), 4u);
  repair.groups.resize(3);
  repair.faceGroups = {1, -1, 1, 0};
  repair.groupConnectedOutlines();
  std::vector<int32_t> groups;
  for (const RepairAlgo::Outline& outline : repair.outlines) groups.push_back(outline.group);
  EXPECT_EQ(groups, (std::vector<int32_t>{1, -1, 1, 0}));
  EXPECT_EQ(repair.maxOutlinesPerGroup, 2);
  EXPECT_EQ(repair.groupOutlineOffsets, (std::vector<int32_t>{0, 2, 5, 6}));
  // Group 0: one outline (3); group 1: two (0, 2); group 2: none.
  EXPECT_EQ(repair.groupOutlineLists, (std::vector<int32_t>{1, 3, 2, 0, 2, 0}));
  // Each triangle's outline closes with its reverse, in its outline's group.
  EXPECT_EQ(repair.closeHoles(), 4);
  EXPECT_EQ(repair.faceGroups, (std::vector<int32_t>{1, -1, 1, 0, 1, -1, 1, 0}));
}

TEST(RepairHoles, BorderTestsOfAnOutline) {
  FixtureMesh mesh;
  addFaces(mesh, {{0, 1, 2}, {0, 1, 3}});
  const RepairAlgo repair = repairWithOutlines(mesh);
  // Half-edges 0 and 3 run the same way from vertex 0 to vertex 1.
  EXPECT_TRUE(repair.outlineHasBorderEdgesOnly({1, 2}));
  EXPECT_FALSE(repair.outlineHasBorderEdgesOnly({1, 2, 0}));
  EXPECT_FALSE(repair.outlineHasBorderEdgesOnly({}));
  EXPECT_TRUE(repair.outlineHasSomeBorderEdges({0, 1}));
  EXPECT_FALSE(repair.outlineHasSomeBorderEdges({0, 3}));
}

// Outlines through the same vertices are linked in a circle, read forwards or
// backwards once each starts at its smallest vertex: three faces on the same
// three vertices (one reversed) make every edge a ring of three.
TEST(RepairHoles, OutlineTwins) {
  FixtureMesh mesh;
  addFaces(mesh, {{5, 6, 7}, {10, 11, 12}, {7, 6, 5}, {6, 7, 5}, {0, 1, 2}});
  RepairAlgo repair = repairWithOutlines(mesh);
  ASSERT_EQ(repair.outlines.size(), 5u);
  repair.sortOutlines();
  std::vector<int32_t> firstVertices;
  for (const RepairAlgo::Outline& outline : repair.outlines)
    firstVertices.push_back(repair.startVertex(outline.halfEdges[0]));
  EXPECT_EQ(firstVertices, (std::vector<int32_t>{5, 10, 5, 5, 0}));
  // Outline 0 is linked with 3 (same order) and 2 (reversed): 0 -> 3 -> 2 -> 0.
  EXPECT_EQ(repair.outlineTwins, (std::vector<int32_t>{3, 1, 0, 2, 4}));
}

}  // namespace
}  // namespace volcore::holestest
