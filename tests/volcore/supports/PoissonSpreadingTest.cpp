// Refinement and spreading of overhang groups: the split rule on small cases;
// invariants of the refined mesh on random groups (edge length, area,
// borders, half-edge links against a fresh topology build, positions that
// do not depend on threads); the refusal of groups that cannot be refined;
// the weights; the seed spreading; the cut into groups and the whole
// spreading against a one-group-at-a-time run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "SupportTestMeshes.h"
#include "TestScale.h"
#include "frame/except.h"
#include "parallel/ParallelThreadCount.h"
#include "supports/SupportPointsAlgo.h"

namespace volcore {

namespace {

using SpreadAlgo = SupportPointsAlgo::PoissonSpreadingAlgo;
using SpreadStrategy = SupportPointsAlgo::SimpleSpreadingStrategy;

// Corner indices run 3t, 3t + 1, 3t + 2 within triangle t; the last one wraps to the first, so 5
// gives 3 and 4 gives 5.
int32_t cornerAfter(int32_t c) { return c % 3 == 2 ? c - 2 : c + 1; }

// Reads the triangle list as a flat array of three corner indices per triangle, so half-edge h
// starts at vertex F[h].
const int32_t* indicesOf(const MMesh& mesh) { return reinterpret_cast<const int32_t*>(mesh.triangles.data()); }

// A group algorithm over the mesh with its topology built as the cut into
// groups leaves it: every corner list ascending, so that the rings of
// non-manifold edges run in a fixed order.
std::unique_ptr<SpreadAlgo> groupOf(const MMesh& mesh) {
  auto algo = std::make_unique<SpreadAlgo>();
  algo->groupMesh = mesh;
  algo->topology.BuildOppositeIndices(static_cast<int32_t>(mesh.vertices.size()),
                                      static_cast<int32_t>(3 * mesh.triangles.size()), indicesOf(mesh), false);
  return algo;
}

// Sums half the cross-product length of each triangle, in double.
double areaOf(const MMesh& mesh) {
  double area = 0;
  for (const MIndexedTriangle& t : mesh.triangles) {
    const MVec3f& a = mesh.vertices[t[0]];
    const MVec3d ab{mesh.vertices[t[1]].x - a.x, mesh.vertices[t[1]].y - a.y, mesh.vertices[t[1]].z - a.z};
    const MVec3d ac{mesh.vertices[t[2]].x - a.x, mesh.vertices[t[2]].y - a.y, mesh.vertices[t[2]].z - a.z};
    area += 0.5 * ab.Cross(ac).Length();
  }
  return area;
}

double edgeLength(const MMesh& mesh, int32_t h) {
  const int32_t* F = indicesOf(mesh);
  // Half-edge h runs from its corner to the next corner of the same triangle.
  const MVec3f d = mesh.vertices[F[cornerAfter(h)]] - mesh.vertices[F[h]];
  return std::sqrt(static_cast<double>(d.SquaredLength()));
}

// Total length of the half-edges whose opposite marks them as borders.
double borderLength(const MMesh& mesh, const std::vector<int32_t>& opposite) {
  double length = 0;
  for (int32_t h = 0; h < static_cast<int32_t>(opposite.size()); ++h) {
    // A border half-edge is stored with opposite equal to ~h, its own index inverted.
    if (opposite[h] == ~h) length += edgeLength(mesh, h);
  }
  return length;
}

// Every half-edge with the members of its ring, sorted, and whether it is
// linked as a manifold pair: comparable between two builds whatever order
// their rings run in.
std::map<int32_t, std::pair<std::set<int32_t>, bool>> ringsOf(const std::vector<int32_t>& opposite) {
  std::map<int32_t, std::pair<std::set<int32_t>, bool>> rings;
  for (int32_t h = 0; h < static_cast<int32_t>(opposite.size()); ++h) {
    std::set<int32_t> members{h};
    // x ^ (x >> 31) turns a negative entry into ~x and leaves non-negative ones as they are, so
    // the walk follows both encodings around the ring. The size check stops a walk that never
    // returns to h.
    for (int32_t x = opposite[h] ^ (opposite[h] >> 31); x != h && members.size() <= opposite.size();
         x = opposite[x] ^ (opposite[x] >> 31))
      members.insert(x);
    // The flag records whether h is linked as a manifold pair, with a non-negative opposite.
    rings[h] = {members, opposite[h] >= 0};
  }
  return rings;
}

// A rippled grid patch of n x n cells with random cell sizes and a random
// diagonal per cell, and a fin of two triangles standing on one inner edge
// (an edge of four triangles, three of them running it the same way).
MMesh randomGroup(std::mt19937& random, int n, float maxCell) {
  // Cell sizes lie in [0.2, maxCell) and heights in [-0.3, 0.3), so some edges need splitting and
  // the patch is not flat.
  std::uniform_real_distribution<float> cell(0.2f, maxCell), height(-0.3f, 0.3f);
  std::vector<float> xs{0}, ys{0};
  for (int i = 0; i < n; ++i) xs.push_back(xs.back() + cell(random));
  for (int j = 0; j < n; ++j) ys.push_back(ys.back() + cell(random));
  MMesh mesh;
  for (int j = 0; j <= n; ++j) {
    for (int i = 0; i <= n; ++i) support_test::AddVertex(mesh, {xs[i], ys[j], height(random)});
  }
  // Vertices are numbered row by row, n + 1 per row.
  const auto at = [n](int i, int j) { return j * (n + 1) + i; };
  std::bernoulli_distribution flip(0.5);
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      // A coin flip picks the diagonal of each cell.
      if (flip(random)) {
        mesh.triangles.push_back({{at(i, j), at(i + 1, j), at(i + 1, j + 1)}});
        mesh.triangles.push_back({{at(i, j), at(i + 1, j + 1), at(i, j + 1)}});
      } else {
        mesh.triangles.push_back({{at(i, j), at(i + 1, j), at(i, j + 1)}});
        mesh.triangles.push_back({{at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)}});
      }
    }
  }
  const int32_t a = at(n / 2, n / 2), b = at(n / 2 + 1, n / 2);
  // The fin's two apexes stand above and below the midpoint of the inner edge a-b.
  const int32_t top = support_test::AddVertex(mesh, {(xs[n / 2] + xs[n / 2 + 1]) / 2, ys[n / 2], 2.0f});
  const int32_t top2 = support_test::AddVertex(mesh, {(xs[n / 2] + xs[n / 2 + 1]) / 2, ys[n / 2], -1.5f});
  mesh.triangles.push_back({{a, b, top}});
  mesh.triangles.push_back({{b, top2, a}});
  return mesh;
}

// The thread count returns to its former value when the scope ends.
void refineOnThreads(SpreadAlgo& algo, unsigned threads) {
  ScopedParallelThreadCount scope(threads);
  algo.TesselateMesh();
}

// The point at the given fraction of the way from from to to.
MVec3f expectedSplit(const MVec3f& from, const MVec3f& to, float fraction) { return from + (to - from) * fraction; }

// ---- Refinement -------------------------------------------------------------

// The first new vertex belongs to edge 0 of triangle 0, the owner of the
// edge it shares with triangle 1 whichever way triangle 0 runs it.
TEST(PoissonRefinement, SplitsAnEdgeByItsLengthFromTheOwnersCorner) {
  struct Case {
    const char* name;
    float length;
    bool ownerRunsBackwards;
    float fractionFromOwnerCorner;
  };
  const Case cases[] = {
      {"length 1 at the middle", 1.0f, false, 0.5f},
      {"length 1 run backwards, at the middle", 1.0f, true, 0.5f},
      {"length 0.75 at a third", 0.75f, false, 1.0f / 3.0f},
      {"length 0.75 run backwards, a third from its start", 0.75f, true, 1.0f / 3.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MMesh mesh;
    const MVec3f a{0, 0, 0}, b{c.length, 0, 0};
    // Two triangles share edge 0-1 along the x axis, with apexes 0.3 above and below it in y.
    mesh.vertices = {a, b, {c.length / 2, 0.3f, 0}, {c.length / 2, -0.3f, 0}};
    // Swapping the order makes triangle 0 run the shared edge from b to a, so the split fraction
    // is measured from b.
    if (c.ownerRunsBackwards)
      mesh.triangles = {{{1, 0, 3}}, {{0, 1, 2}}};
    else
      mesh.triangles = {{{0, 1, 2}}, {{1, 0, 3}}};
    auto algo = groupOf(mesh);
    algo->TesselateMesh();
    const MVec3f expected = c.ownerRunsBackwards ? expectedSplit(b, a, c.fractionFromOwnerCorner)
                                                 : expectedSplit(a, b, c.fractionFromOwnerCorner);
    // The four original vertices come first, so index 4 is the first added vertex.
    ASSERT_GT(algo->groupMesh.vertices.size(), 4u);
    EXPECT_NEAR(algo->groupMesh.vertices[4].x, expected.x, 1e-6);
    // The edge lies on the x axis, so the split point's y and z must be exactly zero.
    EXPECT_EQ(algo->groupMesh.vertices[4].y, 0.0f);
    EXPECT_EQ(algo->groupMesh.vertices[4].z, 0.0f);
  }
}

TEST(PoissonRefinement, LeavesEdgesOfAtMostHalfAUnitAsTheyAre) {
  MMesh mesh;
  // The longest edge, 0-1, is exactly 0.5; the others are shorter.
  mesh.vertices = {{0, 0, 0}, {0.5f, 0, 0}, {0.25f, 0.25f, 0}, {0.25f, -0.25f, 0.1f}};
  mesh.triangles = {{{0, 1, 2}}, {{1, 0, 3}}};
  auto algo = groupOf(mesh);
  const std::vector<int32_t> opposite = algo->topology.oppositeHalfEdges;
  algo->TesselateMesh();
  EXPECT_EQ(algo->groupMesh.vertices, mesh.vertices);
  ASSERT_EQ(algo->groupMesh.triangles.size(), mesh.triangles.size());
  for (size_t t = 0; t < mesh.triangles.size(); ++t)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(algo->groupMesh.triangles[t][k], mesh.triangles[t][k]);
  // Links must be left unchanged when nothing is split.
  EXPECT_EQ(algo->topology.oppositeHalfEdges, opposite);
}

TEST(PoissonRefinement, KeepsShapeBordersAndLinksOnRandomGroups) {
  std::mt19937 random(17);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    // Grid sizes run from 3 to 7, and the largest cell alternates between 1.2 and 3.0.
    const MMesh mesh = randomGroup(random, 3 + round % 5, round % 2 ? 3.0f : 1.2f);
    auto original = groupOf(mesh);
    auto algo = groupOf(mesh);
    algo->TesselateMesh();
    const MMesh& refined = algo->groupMesh;

    // Every half-edge must end at or below 0.5, with a small tolerance for rounding.
    for (int32_t h = 0; h < static_cast<int32_t>(3 * refined.triangles.size()); ++h)
      ASSERT_LE(edgeLength(refined, h), 0.5 + 1e-6) << "half-edge " << h;
    // Splitting must not move the surface, so the total area stays the same within a relative
    // 1e-5.
    EXPECT_NEAR(areaOf(refined), areaOf(mesh), 1e-5 * areaOf(mesh));
    // The reference border length uses the links of the unrefined mesh.
    const double border = borderLength(mesh, original->topology.oppositeHalfEdges);
    EXPECT_NEAR(borderLength(refined, algo->topology.oppositeHalfEdges), border, 1e-5 * border);
    // The original vertices must stay as an unchanged prefix of the refined list.
    EXPECT_TRUE(std::equal(mesh.vertices.begin(), mesh.vertices.end(), refined.vertices.begin()));

    const std::vector<int32_t>& opposite = algo->topology.oppositeHalfEdges;
    for (int32_t h = 0; h < static_cast<int32_t>(opposite.size()); ++h) {
      // Every manifold link must point back to its partner.
      if (opposite[h] >= 0) ASSERT_EQ(opposite[opposite[h]], h) << "half-edge " << h;
    }
    MTopoCache fresh;
    fresh.BuildOppositeIndices(static_cast<int32_t>(refined.vertices.size()),
                               static_cast<int32_t>(3 * refined.triangles.size()), indicesOf(refined));
    // A fresh build of the refined mesh must give the same rings and manifold flags; ringsOf makes
    // the order within each ring irrelevant.
    EXPECT_EQ(ringsOf(opposite), ringsOf(fresh.oppositeHalfEdges));
    // The fin's edge must still be non-manifold after refinement.
    EXPECT_GT(fresh.nonManifoldCount, 0);
    // Refinement must leave the corner lists empty.
    EXPECT_TRUE(algo->topology.cornerLists.data.empty());
  }
}

TEST(PoissonRefinement, PlacesTheSameVerticesOnEveryRunAndThreadCount) {
  std::mt19937 random(5);
  // Large enough for the passes to run on threads.
  const MMesh mesh = randomGroup(random, 100, 0.7f);
  auto first = groupOf(mesh);
  first->TesselateMesh();
  // Refinement must have more than doubled the triangle count, so much of the work is splitting.
  ASSERT_GT(first->groupMesh.triangles.size(), 2 * mesh.triangles.size());
  const auto expectSameAsFirst = [&first](const SpreadAlgo& algo) {
    ASSERT_EQ(algo.groupMesh.vertices, first->groupMesh.vertices);
    ASSERT_EQ(algo.topology.oppositeHalfEdges, first->topology.oppositeHalfEdges);
    ASSERT_TRUE(std::equal(algo.groupMesh.triangles.begin(), algo.groupMesh.triangles.end(),
                           first->groupMesh.triangles.begin(), first->groupMesh.triangles.end(),
                           [](const MIndexedTriangle& a, const MIndexedTriangle& b) {
                             return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
                           }));
  };
  // The number of repeated runs comes from the testscale setting.
  for (int run = 0; run < testscale::atScale(20, 5); ++run) {
    SCOPED_TRACE(run);
    auto again = groupOf(mesh);
    again->TesselateMesh();
    expectSameAsFirst(*again);
  }
  // Thread counts of 1, 3 and 16 must place the same vertices and links as the first run.
  for (const unsigned threads : {1u, 3u, 16u}) {
    SCOPED_TRACE(threads);
    auto again = groupOf(mesh);
    refineOnThreads(*again, threads);
    expectSameAsFirst(*again);
  }
}

TEST(PoissonRefinement, RefusesGroupsThatCannotBeRefined) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float infinity = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    MVec3f far;
    MVec3f third;
    const char* message;
  };
  const Case cases[] = {
      {"a triangle of 10 km", {10000, 0, 0}, {0, 10000, 0}, "would pass 50000000 triangles"},
      {"a flat sliver 30,000 km long", {3e7f, 0, 0}, {1.5e7f, 0, 0}, "would pass 50000000 triangles"},
      {"a coordinate that is not a number", {1, 0, 0}, {0, nan, 0}, "not a finite number"},
      {"an infinite coordinate", {infinity, 0, 0}, {0, 1, 0}, "not a finite number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MMesh mesh;
    mesh.vertices = {{0, 0, 0}, c.far, c.third};
    mesh.triangles = {{{0, 1, 2}}};
    auto algo = groupOf(mesh);
    try {
      algo->TesselateMesh();
      // Reaching this line means no error was thrown.
      ADD_FAILURE() << "refined";
    } catch (const OperationError& error) {
      EXPECT_NE(error.message().find(c.message), std::string::npos) << error.message();
    }
  }
}

// ---- Weights ----------------------------------------------------------------

TEST(PoissonWeights, GrowFromTheMinimumSpacingToTheMaximumAtTheMinimaRadius) {
  struct Case {
    const char* name;
    std::vector<MVec3f> minima;
    float expectedSpacing;
  };
  // The spacing grows linearly from 2 on a minimum to 5 at a distance of 16: 2 + 3 * 8 / 16 = 3.5.
  // It stays 5 beyond that and when there are no minima, and only the nearest minimum counts.
  const Case cases[] = {
      {"no minima", {}, 5.0f},
      {"on a minimum", {{0, 0, 0}}, 2.0f},
      {"8 from the nearest minimum", {{0, 30, 0}, {8, 0, 0}}, 3.5f},
      {"16 from a minimum", {{0, 0, 16}}, 5.0f},
      {"beyond the radius", {{40, 0, 0}}, 5.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpreadAlgo algo;
    algo.groupMesh.vertices = {{0, 0, 0}};
    algo.minimaPositions = c.minima;
    // The callback returns the spacing, and the stored weight is its square.
    EXPECT_FLOAT_EQ(algo.DefaultGetWeightForPoint(0), c.expectedSpacing);
    ASSERT_TRUE(algo.DefaultGeneratePointsWeight());
    EXPECT_FLOAT_EQ(algo.weights[0], c.expectedSpacing * c.expectedSpacing);
  }
}

// ---- Spreading ----------------------------------------------------------------

// A tilted 6 x 6 patch of unit cells whose lowest vertex is vertex 0.
MMesh tiltedPatch() {
  // Height rises with both i and j, so vertex 0, at (0, 0), is the lowest.
  return support_test::HeightFieldUnderside(6, [](int i, int j) { return 0.1f * i + 0.05f * j; });
}

void setSpacing(SpreadAlgo& algo, float spacing) {
  // Replaces the weight callback with a constant spacing for every vertex.
  algo.options.GetWeightForPoint = [spacing](SpreadAlgo*, int32_t) { return spacing; };
}

TEST(PoissonSpreading, WeightsLargerThanTheGroupGiveOnePointAtTheFirstSeed) {
  auto algo = groupOf(tiltedPatch());
  setSpacing(*algo, 100.0f);
  ASSERT_TRUE(algo->GeneratePoints());
  ASSERT_EQ(algo->supportPoints.size(), 1u);
  const SupportPointsAlgo::SupportPoint& point = algo->supportPoints[0];
  EXPECT_EQ(point.position, (MVec3f{0, 0, 0}));
  // A seed that is not a minimum carries vertex -1.
  EXPECT_EQ(point.vertex, -1);
  EXPECT_NEAR(point.normal.Length(), 1.0f, 1e-6);
  // The point's normal must be unit length and face down, like the underside.
  EXPECT_LT(point.normal.z, 0.0f);
}

TEST(PoissonSpreading, ZeroWeightsMakeEveryReachableVertexAPoint) {
  auto algo = groupOf(tiltedPatch());
  setSpacing(*algo, 0.0f);
  ASSERT_TRUE(algo->GeneratePoints());
  const std::vector<MVec3f>& vertices = algo->groupMesh.vertices;
  // Refinement splits the unit cells, so the list holds more than the 7 x 7 grid vertices.
  ASSERT_GT(vertices.size(), 49u);
  ASSERT_EQ(algo->supportPoints.size(), vertices.size());
  std::set<int32_t> found;
  for (const SupportPointsAlgo::SupportPoint& point : algo->supportPoints) {
    const auto at = std::find(vertices.begin(), vertices.end(), point.position);
    ASSERT_NE(at, vertices.end());
    found.insert(static_cast<int32_t>(at - vertices.begin()));
  }
  // Every point must sit on a distinct vertex, so every vertex is covered exactly once.
  EXPECT_EQ(found.size(), vertices.size());
}

TEST(PoissonSpreading, SeedsMinimaFromTheLowestUpInListOrderAtEqualHeight) {
  MMesh patch = tiltedPatch();
  patch.vertices[30].z = -1;  // the lowest, listed last
  patch.vertices[10].z = -0.5f;
  patch.vertices[20].z = -0.5f;
  auto algo = groupOf(patch);
  for (const int32_t v : {20, 10, 30}) {
    algo->minimaVertices.push_back(v);
    algo->minimaPositions.push_back(patch.vertices[v]);
  }
  setSpacing(*algo, 0.0f);
  ASSERT_TRUE(algo->GeneratePoints());
  ASSERT_GT(algo->supportPoints.size(), 3u);
  // Vertex 30, the lowest at -1, seeds first. Vertices 20 and 10 tie at -0.5 and follow in list
  // order, 20 before 10.
  EXPECT_EQ(algo->supportPoints[0].vertex, 30);
  EXPECT_EQ(algo->supportPoints[1].vertex, 20);
  EXPECT_EQ(algo->supportPoints[2].vertex, 10);
  // The first point after the minima is not a minimum, so its vertex is -1.
  EXPECT_EQ(algo->supportPoints[3].vertex, -1);
  EXPECT_EQ(algo->supportPoints[0].position, patch.vertices[30]);
}

// Vertices 0 .. 3 existed before the refinement; vertex 4, added by it, is
// lower but is no candidate for the first seed.
TEST(PoissonSpreading, StartsAGroupWithoutMinimaAtItsLowestVertexFromBeforeRefinement) {
  auto algo = groupOf({{{0, 0, 0.3f}, {2, 0, 0.1f}, {2, 2, 0.4f}, {0, 2, 0.1f}, {1, 1, -1}},
                       {{{0, 1, 4}}, {{1, 2, 4}}, {{2, 3, 4}}, {{3, 0, 4}}}});
  // Only vertices 0 to 3 count as existing before refinement, so vertex 4 at -1 is skipped.
  // Vertices 1 and 3 tie at 0.1, and the expected point is vertex 1's.
  algo->baseVertexCount = 4;
  setSpacing(*algo, 100.0f);
  // These steps run without GeneratePoints, so the strategy is created here.
  algo->strategy.reset(algo->DefaultCreateSpreadingStrategy());
  ASSERT_TRUE(algo->DefaultGeneratePointsWeight());
  ASSERT_TRUE(algo->DefaultGenerateSupportsPointsByWeight());
  ASSERT_EQ(algo->supportPoints.size(), 1u);
  EXPECT_EQ(algo->supportPoints[0].position, (MVec3f{2, 0, 0.1f}));
}

// Seed 0 spreads first and covers nothing; seed 2, reached only through
// vertex 1, covers 1 and then 0: seed 0 was processed but yields no point.
TEST(PoissonSpreading, ASeedCoveredLaterYieldsNoPoint) {
  // The two triangles share only vertex 1. Vertex 2 is reachable from seed 0 only through vertex
  // 1.
  auto algo = groupOf({{{0, 0, 0}, {1, 1, 0}, {1, 0, 0}, {-1, 1, 1}, {2, 1, 1}}, {{{0, 1, 3}}, {{1, 2, 4}}}});
  algo->baseVertexCount = 5;
  algo->weights = {1.5f, 1.2f, 10.0f, 0.0f, 0.0f};
  SpreadStrategy strategy;
  // The strategy is driven by hand so that seed 2 can be added between two seeds.
  strategy.initialize(algo.get());
  strategy.addInitialSeeds();
  ASSERT_EQ(strategy.getSeed(), 0);
  strategy.processSeed(0);
  strategy.addSeed(2);
  strategy.processSeed(2);
  for (int seed = strategy.getSeed(); seed >= 0; seed = strategy.getSeed()) strategy.processSeed(seed);
  strategy.finalize();
  std::vector<MVec3f> points;
  for (const SupportPointsAlgo::SupportPoint& point : algo->supportPoints) points.push_back(point.position);
  // Vertex 0 is processed but yields no point, and vertex 1 is covered as well. The zero-weight
  // vertices 3 and 4 each become a point.
  EXPECT_EQ(points, (std::vector<MVec3f>{{-1, 1, 1}, {1, 0, 0}, {2, 1, 1}}));
}

// ---- The engine's cut into groups and the whole spreading ---------------------

// Separate small square plates at different heights and offsets; each plate
// is one group.
struct PlateField {
  MMesh mesh;
  std::vector<int32_t> faceGroups;
  int32_t groupCount = 0;
};

PlateField plateField(int plates) {
  PlateField field;
  for (int p = 0; p < plates; ++p) {
    const MMesh plate =
        support_test::HeightFieldUnderside(3, [p](int i, int j) { return 0.01f * (p % 7) * (i + 2 * j); });
    const auto offset = static_cast<int32_t>(field.mesh.vertices.size());
    for (const MVec3f& v : plate.vertices)
      field.mesh.vertices.push_back(v + MVec3f{float(5 * (p % 40)), float(5 * (p / 40)), 0});
    for (MIndexedTriangle t : plate.triangles) {
      for (int k = 0; k < 3; ++k) t[k] += offset;
      field.mesh.triangles.push_back(t);
      // Every triangle of plate p gets group p + 1; ids start at 1.
      field.faceGroups.push_back(p + 1);
    }
  }
  field.groupCount = plates;
  return field;
}

void setUpEngine(SupportPointsAlgo& engine, const PlateField& field) {
  engine.mesh = field.mesh.Reference();
  engine.vertices = field.mesh.vertices;
  engine.faceGroups = field.faceGroups;
  engine.groupCount = field.groupCount;
}

TEST(PoissonGroups, CutsEveryGroupWithItsOwnNumberingAndMinima) {
  MMesh mesh;
  // Vertex 0 belongs only to ungrouped triangle 3 and must not appear in any group.
  mesh.vertices = {{9, 9, 9}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {5, 5, 5}, {6, 5, 5}, {5, 6, 5}};
  mesh.triangles = {{{5, 6, 7}}, {{2, 4, 1}}, {{3, 1, 4}}, {{0, 1, 2}}};
  SupportPointsAlgo engine;
  engine.mesh = mesh.Reference();
  engine.vertices = mesh.vertices;
  engine.faceGroups = {2, 1, 1, 0};
  engine.groupCount = 2;
  engine.minimaVertices = {3, 6};
  engine.options.minSpacing = 0.75f;
  // The vector starts with 5 entries and must end with one per group.
  std::vector<SpreadAlgo> algos(5);
  ASSERT_TRUE(engine.GeneratePoissonSpreadingAlgosByGroup(algos));
  ASSERT_EQ(algos.size(), 2u);

  const MMesh& first = algos[0].groupMesh;
  // Vertices are renumbered in order of first use by the group's triangles: 2, 4, 1, then 3 become
  // 0 to 3.
  EXPECT_EQ(first.vertices, (std::vector<MVec3f>{{1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {0, 1, 0}}));
  ASSERT_EQ(first.triangles.size(), 2u);
  // Triangle {3, 1, 4} becomes {3, 2, 1} in the group's own numbering.
  EXPECT_EQ(std::vector<int32_t>(first.triangles[1].v, first.triangles[1].v + 3), (std::vector<int32_t>{3, 2, 1}));
  EXPECT_EQ(algos[0].minimaVertices, std::vector<int32_t>{3});
  EXPECT_EQ(algos[0].minimaPositions, (std::vector<MVec3f>{{0, 1, 0}}));
  // Two triangles give six half-edges, so the group's topology is already built.
  EXPECT_EQ(algos[0].topology.oppositeHalfEdges.size(), 6u);
  // Each group algorithm gets a copy of the engine's options.
  EXPECT_EQ(algos[0].options.minSpacing, 0.75f);

  EXPECT_EQ(algos[1].groupMesh.vertices, (std::vector<MVec3f>{{5, 5, 5}, {6, 5, 5}, {5, 6, 5}}));
  // Global minimum 6 belongs to the second group, where it is vertex 1.
  EXPECT_EQ(algos[1].minimaVertices, std::vector<int32_t>{1});
}

TEST(PoissonGroups, SpreadsManyGroupsAsOneAtATimeOnAnyThreadCount) {
  SupportPointsAlgo none;
  const PlateField empty = plateField(0);
  setUpEngine(none, empty);
  // With no groups, the spreading reports failure and leaves no points.
  EXPECT_FALSE(none.ComputePointsByPoissonSpreading());
  EXPECT_TRUE(none.supportPoints.empty());

  const PlateField field = plateField(300);
  SupportPointsAlgo engine;
  setUpEngine(engine, field);
  engine.options.maxSpacing = 1.5f;
  ASSERT_TRUE(engine.ComputePointsByPoissonSpreading());

  // One group after the other, in group order.
  std::vector<SpreadAlgo> algos;
  // Builds the reference result by running the groups one after the other in group order.
  engine.GeneratePoissonSpreadingAlgosByGroup(algos);
  std::vector<MVec3f> expected;
  for (SpreadAlgo& algo : algos) {
    ASSERT_TRUE(algo.GeneratePoints());
    for (const SupportPointsAlgo::SupportPoint& point : algo.supportPoints) expected.push_back(point.position);
  }
  ASSERT_GT(expected.size(), 300u);
  const auto positionsOf = [](const SupportPointsAlgo& spread) {
    std::vector<MVec3f> positions;
    for (const SupportPointsAlgo::SupportPoint& point : spread.supportPoints) positions.push_back(point.position);
    return positions;
  };
  // The whole spreading must return the points in that same order, on one thread or on many.
  EXPECT_EQ(positionsOf(engine), expected);
  for (const unsigned threads : {1u, 8u}) {
    ScopedParallelThreadCount scope(threads);
    SupportPointsAlgo again;
    setUpEngine(again, field);
    again.options.maxSpacing = 1.5f;
    ASSERT_TRUE(again.ComputePointsByPoissonSpreading());
    EXPECT_EQ(positionsOf(again), expected) << threads << " threads";
  }
}

}  // namespace

}  // namespace volcore
