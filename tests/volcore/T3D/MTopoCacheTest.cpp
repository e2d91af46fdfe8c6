// The topology cache: its builds against an edge classification written
// here, on one and on eight threads; the update operations against a fresh
// build; the half-edge printer.
#include <gtest/gtest.h>

#include <algorithm>
#include <compare>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "T3D/MTopoCache.h"
#include "TestScale.h"
#include "parallel/ParallelThreadCount.h"

namespace volcore {

namespace {

int32_t nextCorner(int32_t c) { return c % 3 == 2 ? c - 2 : c + 1; }

// One edge as the cache links it: "m" manifold pair, "b" border (or
// degenerate) half-edge, "no" non-orientable pair, "nm" non-manifold ring,
// "broken" for links that do not close; members sorted.
struct EdgeLinks {
  std::string kind;
  std::vector<int32_t> members;
  auto operator<=>(const EdgeLinks&) const = default;
};

std::ostream& operator<<(std::ostream& out, const EdgeLinks& edge) {
  out << edge.kind;
  for (const int32_t h : edge.members) out << ' ' << h;
  return out;
}

EdgeLinks linksOf(const std::vector<int32_t>& opposite, int32_t h) {
  const int32_t size = static_cast<int32_t>(opposite.size());
  const int32_t link = opposite[h];
  if (link >= 0) {
    if (link < size && opposite[link] == h) return {"m", {std::min(h, link), std::max(h, link)}};
    return {"broken", {h}};
  }
  if (link == ~h) return {"b", {h}};
  std::vector<int32_t> members{h};
  for (int32_t p = ~link; p != h; p = ~opposite[p]) {
    if (p >= size || opposite[p] >= 0 || members.size() > opposite.size()) return {"broken", {h}};
    members.push_back(p);
  }
  std::sort(members.begin(), members.end());
  return {members.size() == 2 ? "no" : "nm", members};
}

std::set<EdgeLinks> edgesOf(const MTopoCache& cache) {
  std::set<EdgeLinks> edges;
  for (int32_t h = 0; h < static_cast<int32_t>(cache.oppositeHalfEdges.size()); ++h)
    edges.insert(linksOf(cache.oppositeHalfEdges, h));
  return edges;
}

struct EdgeCounts {
  int32_t border = 0;
  int32_t nonManifold = 0;
  int32_t nonOrientable = 0;
  auto operator<=>(const EdgeCounts&) const = default;
};

std::ostream& operator<<(std::ostream& out, const EdgeCounts& counts) {
  return out << "border " << counts.border << ", non-manifold " << counts.nonManifold << ", non-orientable "
             << counts.nonOrientable;
}

EdgeCounts countsOf(const MTopoCache& cache) {
  return {cache.borderCount, cache.nonManifoldCount, cache.nonOrientableCount};
}

// The oracle: every half-edge grouped with the others between the same two
// vertices, by a map over vertex pairs.
struct EdgeClassification {
  EdgeCounts counts;
  std::set<EdgeLinks> edges;
};

EdgeClassification classify(const std::vector<int32_t>& F) {
  EdgeClassification result;
  std::map<std::pair<int32_t, int32_t>, std::vector<int32_t>> byVertexPair;
  for (int32_t h = 0; h < static_cast<int32_t>(F.size()); ++h) {
    const int32_t a = F[h], b = F[nextCorner(h)];
    if (a == b) {
      result.edges.insert({"b", {h}});
      ++result.counts.border;
    } else {
      byVertexPair[{std::min(a, b), std::max(a, b)}].push_back(h);
    }
  }
  for (const auto& [pair, members] : byVertexPair) {
    if (members.size() == 1) {
      result.edges.insert({"b", members});
      ++result.counts.border;
    } else if (members.size() == 2 && F[members[0]] != F[members[1]]) {
      result.edges.insert({"m", members});
    } else if (members.size() == 2) {
      result.edges.insert({"no", members});
      ++result.counts.nonOrientable;
    } else {
      result.edges.insert({"nm", members});
      ++result.counts.nonManifold;
    }
  }
  return result;
}

int32_t vertexCountOf(const std::vector<int32_t>& F) {
  return F.empty() ? 0 : *std::max_element(F.begin(), F.end()) + 1;
}

void buildAll(MTopoCache& cache, int32_t vertexCount, const std::vector<int32_t>& F) {
  cache.ComputeHolesCount(vertexCount, static_cast<int32_t>(F.size()), F.data());
}

// The corners of each vertex in the cache's lists, as sets (list order
// depends on thread timing); a list holding a corner twice fails the
// comparison through its count.
std::vector<std::multiset<int32_t>> cornerSetsOf(const MTopoCache& cache, int32_t vertexCount) {
  std::vector<std::multiset<int32_t>> sets(static_cast<size_t>(vertexCount));
  for (int32_t v = 0; v < vertexCount; ++v)
    sets[v].insert(cache.cornerLists.Items(v), cache.cornerLists.Items(v) + cache.cornerLists.Count(v));
  return sets;
}

std::vector<std::multiset<int32_t>> cornersByVertex(const std::vector<int32_t>& F, int32_t vertexCount) {
  std::vector<std::multiset<int32_t>> sets(static_cast<size_t>(vertexCount));
  for (int32_t c = 0; c < static_cast<int32_t>(F.size()); ++c) sets[F[c]].insert(c);
  return sets;
}

// Edge cases and update tables, on small meshes. A case builds the whole
// cache over F, applies its edit (which may change F and shorten the
// cache's arrays, as repair does) and expects the counts and the links: the
// listed groups, and a border half-edge everywhere else.
struct TopologyCase {
  const char* name;
  std::vector<int32_t> F;
  std::function<void(MTopoCache&, std::vector<int32_t>&)> edit;
  EdgeCounts counts;
  int32_t holes;
  std::vector<EdgeLinks> groups;
};

EdgeLinks manifold(int32_t a, int32_t b) { return {"m", {a, b}}; }
EdgeLinks unoriented(int32_t a, int32_t b) { return {"no", {a, b}}; }
EdgeLinks ring(std::vector<int32_t> members) { return {"nm", members}; }
EdgeLinks border(int32_t h) { return {"b", {h}}; }

// Triangles j = 0, 1, ... on the edge (0, 1), running 0 -> 1 for '+' and
// 1 -> 0 for '-', each with its own apex: half-edge 3j lies on the edge.
std::vector<int32_t> fan(const std::string& ways) {
  std::vector<int32_t> F;
  for (size_t j = 0; j < ways.size(); ++j) {
    const int32_t apex = static_cast<int32_t>(j) + 2;
    if (ways[j] == '+')
      F.insert(F.end(), {0, 1, apex});
    else
      F.insert(F.end(), {1, 0, apex});
  }
  return F;
}

std::vector<int32_t> fanEdge(int32_t from, int32_t count) {
  std::vector<int32_t> members;
  for (int32_t j = from; j < from + count; ++j) members.push_back(3 * j);
  return members;
}

// Removes the last triangle as repair does: the update, then the arrays
// shortened by one triangle.
std::function<void(MTopoCache&, std::vector<int32_t>&)> removeLastTriangle() {
  return [](MTopoCache& cache, std::vector<int32_t>& F) {
    const int32_t c0 = static_cast<int32_t>(F.size()) - 3;
    cache.OnRemoveTriangle(F.data(), c0);
    F.resize(c0);
    cache.oppositeHalfEdges.resize(c0);
  };
}

std::function<void(MTopoCache&, std::vector<int32_t>&)> extractManifold(int32_t h, int32_t k) {
  return [=](MTopoCache& cache, std::vector<int32_t>& F) { cache.ExtractManifoldEdge(h, k, F.data()); };
}

std::function<void(MTopoCache&, std::vector<int32_t>&)> extractBorders(int32_t h, int32_t k1, int32_t k2) {
  return [=](MTopoCache& cache, std::vector<int32_t>& F) { cache.ExtractBorderEdges(h, k1, k2, F.data()); };
}

// Replaces the mesh by another of as many triangles; with `reset`, the
// cache is emptied and built again before the holes are counted.
std::function<void(MTopoCache&, std::vector<int32_t>&)> countHolesOf(std::vector<int32_t> other, bool reset) {
  return [=](MTopoCache& cache, std::vector<int32_t>& F) {
    F = other;
    if (reset) cache.Reset();
    buildAll(cache, vertexCountOf(F), F);
  };
}

}  // namespace

TEST(TopoCache, EdgeCasesAndUpdateTables) {
  const std::vector<int32_t> twoTrianglesApart{0, 1, 2, 3, 4, 5}, twoOnOneEdge{0, 1, 2, 1, 0, 3};
  const TopologyCase cases[] = {
      {"no triangle", {}, nullptr, {0, 0, 0}, 0, {}},
      {"one triangle", {0, 1, 2}, nullptr, {3, 0, 0}, 1, {}},
      {"two triangles on one edge, opposite ways", twoOnOneEdge, nullptr, {4, 0, 0}, 1, {manifold(0, 3)}},
      {"two triangles on one edge, the same way", {0, 1, 2, 0, 1, 3}, nullptr, {4, 0, 1}, 0, {unoriented(0, 3)}},
      {"three triangles on one edge", fan("+-+"), nullptr, {6, 1, 0}, 0, {ring({0, 3, 6})}},
      {"closed tetrahedron",
       {0, 2, 1, 0, 1, 3, 1, 2, 3, 0, 3, 2},
       nullptr,
       {0, 0, 0},
       0,
       {manifold(0, 11), manifold(1, 6), manifold(2, 3), manifold(4, 8), manifold(5, 9), manifold(7, 10)}},
      {"degenerate half-edge", {0, 0, 1}, nullptr, {1, 0, 0}, 1, {manifold(1, 2)}},
      {"two loops counted once", twoTrianglesApart, countHolesOf(twoOnOneEdge, false), {6, 0, 0}, 2, {}},
      {"counted afresh after a reset",
       twoTrianglesApart,
       countHolesOf(twoOnOneEdge, true),
       {4, 0, 0},
       1,
       {manifold(0, 3)}},
      // Removal: the removed triangle's own border half-edges stay counted.
      {"remove one of a manifold pair", twoOnOneEdge, removeLastTriangle(), {5, 0, 0}, 1, {}},
      {"remove a triangle of border half-edges", {0, 1, 2}, removeLastTriangle(), {3, 0, 0}, 1, {}},
      {"remove one of a non-orientable pair", {0, 1, 2, 0, 1, 3}, removeLastTriangle(), {5, 0, 0}, 0, {}},
      {"remove one of a ring of three, the rest opposite",
       fan("+-+"),
       removeLastTriangle(),
       {6, 0, 0},
       0,
       {manifold(0, 3)}},
      {"remove one of a ring of three, the rest the same way",
       fan("++-"),
       removeLastTriangle(),
       {6, 0, 1},
       0,
       {unoriented(0, 3)}},
      {"remove one of a ring of four", fan("+-+-"), removeLastTriangle(), {8, 1, 0}, 0, {ring({0, 3, 6})}},
      // A triangle deleted by repair holds the complements of its indices.
      {"disconnect from a ring of three beside a deleted triangle",
       fan("+-+"),
       [](MTopoCache& cache, std::vector<int32_t>& F) {
         for (int32_t c = 0; c < 3; ++c) F[c] = ~F[c];
         cache.OnDisconnectHalfEdge(F.data(), 3);
         cache.oppositeHalfEdges[3] = ~3;
       },
       {6, 0, 1},
       0,
       {unoriented(0, 6)}},
      // ExtractManifoldEdge(0, 3) by how many stay in the group.
      {"manifold pair, none stays", fan("++"), extractManifold(0, 3), {4, -1, 1}, 0, {manifold(0, 3)}},
      {"manifold pair, one stays", fan("+-+"), extractManifold(0, 3), {7, 0, 0}, 0, {manifold(0, 3)}},
      {"manifold pair, two the same way stay",
       fan("+-++"),
       extractManifold(0, 3),
       {8, 0, 1},
       0,
       {manifold(0, 3), unoriented(6, 9)}},
      {"manifold pair, two opposite stay",
       fan("+-+-"),
       extractManifold(0, 3),
       {8, 0, 0},
       0,
       {manifold(0, 3), manifold(6, 9)}},
      {"manifold pair, three stay",
       fan("+-+-+"),
       extractManifold(0, 3),
       {10, 1, 0},
       0,
       {manifold(0, 3), ring({6, 9, 12})}},
      {"manifold pair, more than 64 stay",
       fan(std::string(70, '+').replace(1, 1, "-")),
       extractManifold(0, 3),
       {140, 1, 0},
       0,
       {manifold(0, 3), ring(fanEdge(2, 68))}},
      // ExtractBorderEdges(0, 3, 6) by how many stay in the group.
      {"three borders, none stays", fan("+-+"), extractBorders(0, 3, 6), {9, 0, 0}, 0, {}},
      {"three borders, one stays", fan("+-++"), extractBorders(0, 3, 6), {12, 0, 0}, 0, {}},
      {"three borders, two the same way stay",
       fan("+-+++"),
       extractBorders(0, 3, 6),
       {13, 0, 1},
       0,
       {unoriented(9, 12)}},
      {"three borders, two opposite stay", fan("+-++-"), extractBorders(0, 3, 6), {13, 0, 0}, 0, {manifold(9, 12)}},
      {"three borders, three stay", fan("+-+-+-"), extractBorders(0, 3, 6), {15, 1, 0}, 0, {ring({9, 12, 15})}},
  };
  for (const TopologyCase& c : cases) {
    std::vector<int32_t> F = c.F;
    MTopoCache cache;
    buildAll(cache, vertexCountOf(F), F);
    if (c.edit) c.edit(cache, F);
    EXPECT_EQ(countsOf(cache), c.counts) << c.name;
    EXPECT_EQ(cache.holeCount, c.holes) << c.name;
    std::set<EdgeLinks> expected(c.groups.begin(), c.groups.end());
    std::set<int32_t> grouped;
    for (const EdgeLinks& group : c.groups) grouped.insert(group.members.begin(), group.members.end());
    for (int32_t h = 0; h < static_cast<int32_t>(F.size()); ++h) {
      if (!grouped.count(h)) expected.insert(border(h));
    }
    EXPECT_EQ(edgesOf(cache), expected) << c.name;
  }
}

TEST(TopoCache, BuildsStageByStageAndOnlyOnce) {
  const std::vector<int32_t> F{0, 1, 2, 2, 1, 3};
  MTopoCache cache;
  cache.BuildVertexCount(4, 6, F.data());
  EXPECT_EQ(cache.cornerLists.offsets, (std::vector<int32_t>{1, 2, 2, 1, 0}));
  EXPECT_TRUE(cache.cornerLists.data.empty());
  cache.BuildVertexOccurencies(4, 6, F.data());
  EXPECT_EQ(cache.largestValence, 2);
  EXPECT_EQ(cache.cornerLists.offsets, (std::vector<int32_t>{0, 2, 5, 8, 10}));
  EXPECT_EQ(cache.cornerLists.data.size(), 6u + 4u + 1u);
  EXPECT_EQ(cornerSetsOf(cache, 4), cornersByVertex(F, 4));
  EXPECT_TRUE(cache.oppositeHalfEdges.empty());
  // A second build of a built stage keeps it, even over other indices.
  const std::vector<int32_t> other{3, 3, 3, 3, 3, 3};
  cache.BuildVertexOccurencies(4, 6, other.data());
  EXPECT_EQ(cornerSetsOf(cache, 4), cornersByVertex(F, 4));
}

TEST(TopoCache, PrinterNamesTheKindAndTheVertices) {
  const auto printed = [](std::vector<int32_t> F, int32_t h, bool complementFirstTriangle = false) {
    MTopoCache cache;
    buildAll(cache, vertexCountOf(F), F);
    if (complementFirstTriangle)
      for (int32_t c = 0; c < 3; ++c) F[c] = ~F[c];
    std::ostringstream out;
    out << MHalfEdgeInfo{F.data(), cache.oppositeHalfEdges.data(), h};
    return out.str();
  };
  EXPECT_EQ(printed({7, 2, 0, 7, 1, 2}, 5), "m_5(2->7)");
  EXPECT_EQ(printed({7, 2, 0, 7, 1, 2}, 4), "b_4(1->2)");
  EXPECT_EQ(printed({0, 1, 2, 0, 1, 3}, 3), "no_3(0->1)");
  EXPECT_EQ(printed(fan("+-+"), 3), "nm_3(1->0)");
  EXPECT_EQ(printed({7, 2, 0, 7, 1, 2}, 1, true), "b_1(2->0)");
}

namespace {

// A closed torus of nu x nv quads, consistently oriented.
std::vector<int32_t> torus(int32_t nu, int32_t nv) {
  std::vector<int32_t> F;
  const auto at = [&](int32_t i, int32_t j) { return (j % nv) * nu + i % nu; };
  for (int32_t j = 0; j < nv; ++j)
    for (int32_t i = 0; i < nu; ++i)
      F.insert(F.end(), {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j), at(i + 1, j + 1), at(i, j + 1)});
  return F;
}

struct RandomMesh {
  int32_t vertexCount;
  std::vector<int32_t> F;
};

// A torus of up to 5,000 triangles with random damage: faces removed
// (holes), flipped, duplicated (as they are or flipped), fins on existing
// edges, degenerate faces; triangles shuffled and their corners rotated;
// sometimes cut down to a few triangles. One mesh in five is a soup of
// random triangles over a few vertices instead (rings of many members).
RandomMesh damagedMesh(std::mt19937& random) {
  const auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(random) < p; };
  const auto uniform = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(random); };
  RandomMesh mesh;
  std::vector<std::array<int32_t, 3>> triangles;
  if (chance(0.2)) {
    mesh.vertexCount = uniform(3, 12);
    for (int32_t t = uniform(1, 300); t > 0; --t)
      triangles.push_back(
          {uniform(0, mesh.vertexCount - 1), uniform(0, mesh.vertexCount - 1), uniform(0, mesh.vertexCount - 1)});
  } else {
    const int32_t nu = uniform(3, 50), nv = uniform(3, std::min(50, 2500 / nu));
    mesh.vertexCount = nu * nv;
    const double rates[] = {0, 0.01, 0.1};
    const double removed = rates[uniform(0, 2)], flipped = rates[uniform(0, 2)], doubled = rates[uniform(0, 2)],
                 fins = rates[uniform(0, 2)], degenerate = rates[uniform(0, 1)];
    const std::vector<int32_t> closed = torus(nu, nv);
    for (size_t k = 0; k < closed.size(); k += 3) {
      std::array<int32_t, 3> t{closed[k], closed[k + 1], closed[k + 2]};
      if (chance(removed)) continue;
      if (chance(flipped)) std::swap(t[1], t[2]);
      triangles.push_back(t);
      if (chance(doubled)) triangles.push_back(chance(0.5) ? t : std::array{t[0], t[2], t[1]});
      if (chance(fins)) triangles.push_back({t[1], t[0], chance(0.5) ? mesh.vertexCount++ : t[2]});
      if (chance(degenerate)) triangles.push_back({t[0], t[0], t[1]});
    }
  }
  if (triangles.empty()) triangles.push_back({0, 1, 2});
  std::shuffle(triangles.begin(), triangles.end(), random);
  if (chance(0.25)) triangles.resize(std::min<size_t>(triangles.size(), uniform(1, 12)));
  if (triangles.size() > 5000) triangles.resize(5000);
  for (auto& t : triangles) {
    std::rotate(t.begin(), t.begin() + uniform(0, 2), t.end());
    mesh.F.insert(mesh.F.end(), t.begin(), t.end());
  }
  return mesh;
}

struct BuiltCache {
  MTopoCache cache;
  std::set<EdgeLinks> edges;
};

BuiltCache buildOn(unsigned threads, const RandomMesh& mesh) {
  ScopedParallelThreadCount scope(threads);
  BuiltCache built;
  buildAll(built.cache, mesh.vertexCount, mesh.F);
  built.edges = edgesOf(built.cache);
  return built;
}

}  // namespace

TEST(TopoCache, RandomDamagedMeshesMatchTheEdgeClassificationOnOneAndEightThreads) {
  std::mt19937 random(20240614);
  for (int round = 0; round < testscale::atScale(150, 40); ++round) {
    const RandomMesh mesh = damagedMesh(random);
    const EdgeClassification oracle = classify(mesh.F);
    const BuiltCache one = buildOn(1, mesh), eight = buildOn(8, mesh);
    for (const BuiltCache* built : {&one, &eight}) {
      ASSERT_EQ(countsOf(built->cache), oracle.counts) << "round " << round;
      ASSERT_EQ(built->edges, oracle.edges) << "round " << round;
      ASSERT_EQ(cornerSetsOf(built->cache, mesh.vertexCount), cornersByVertex(mesh.F, mesh.vertexCount));
    }
    ASSERT_EQ(one.cache.holeCount, eight.cache.holeCount) << "round " << round;
    ASSERT_EQ(one.cache.largestValence, eight.cache.largestValence) << "round " << round;
  }
}

TEST(TopoCache, HolesOfATorusAreItsRemovedFacesThatShareNoVertex) {
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    const int32_t nu = 3 + round, nv = 4 + round % 5;
    std::vector<int32_t> F = torus(nu, nv);
    std::vector<bool> touched(static_cast<size_t>(nu * nv), false);
    std::vector<int32_t> kept;
    int32_t removed = 0;
    for (size_t k = 0; k < F.size(); k += 3) {
      const bool free = !touched[F[k]] && !touched[F[k + 1]] && !touched[F[k + 2]];
      if (free && std::uniform_int_distribution<int>(0, 3)(random) == 0) {
        for (size_t c = k; c < k + 3; ++c) touched[F[c]] = true;
        ++removed;
      } else {
        kept.insert(kept.end(), F.begin() + k, F.begin() + k + 3);
      }
    }
    MTopoCache cache;
    buildAll(cache, nu * nv, kept);
    EXPECT_EQ(countsOf(cache), (EdgeCounts{3 * removed, 0, 0})) << nu << " x " << nv;
    EXPECT_EQ(cache.holeCount, removed) << nu << " x " << nv;
  }
}

// Repair's way of deleting triangle t: unlink it, move the last triangle
// into its place, shorten the arrays. The cache then matches a fresh build
// of the shortened mesh, but for the removed triangles' own border
// half-edges, which stay in the border count; a cache of counts only
// matches the fresh counts.
TEST(TopoCache, RemovalsAndMovesMatchAFreshBuild) {
  std::mt19937 random(99);
  for (int round = 0; round < testscale::atScale(120, 30); ++round) {
    RandomMesh mesh = damagedMesh(random);
    std::vector<int32_t>& F = mesh.F;
    MTopoCache cache, countsOnly;
    buildAll(cache, mesh.vertexCount, F);
    countsOnly.BuildVertexCount(mesh.vertexCount, static_cast<int32_t>(F.size()), F.data());
    int32_t ownBorders = 0;
    const int32_t triangles = static_cast<int32_t>(F.size() / 3);
    const int32_t removals = std::uniform_int_distribution<int32_t>(1, triangles)(random);
    for (int32_t step = 0; step < removals; ++step) {
      const int32_t last = static_cast<int32_t>(F.size() / 3) - 1;
      const int32_t t = std::uniform_int_distribution<int32_t>(0, last)(random);
      cache.OnRemoveTriangle(F.data(), 3 * t);
      countsOnly.OnRemoveTriangle(F.data(), 3 * t);
      for (int32_t c = 3 * t; c < 3 * t + 3; ++c) ownBorders += cache.oppositeHalfEdges[c] == ~c;
      if (t != last) {
        std::copy(F.begin() + 3 * last, F.begin() + 3 * last + 3, F.begin() + 3 * t);
        cache.OnMoveTriangle(F.data(), 3 * last, 3 * t);
        countsOnly.OnMoveTriangle(F.data(), 3 * last, 3 * t);
      }
      F.resize(3 * last);
      cache.oppositeHalfEdges.resize(3 * last);
    }
    MTopoCache fresh;
    buildAll(fresh, mesh.vertexCount, F);
    ASSERT_EQ(edgesOf(cache), edgesOf(fresh)) << "round " << round;
    ASSERT_EQ(cache.nonManifoldCount, fresh.nonManifoldCount) << "round " << round;
    ASSERT_EQ(cache.nonOrientableCount, fresh.nonOrientableCount) << "round " << round;
    ASSERT_EQ(cache.borderCount, fresh.borderCount + ownBorders) << "round " << round;
    const std::vector<std::multiset<int32_t>> corners = cornersByVertex(F, mesh.vertexCount);
    ASSERT_EQ(cornerSetsOf(cache, mesh.vertexCount), corners) << "round " << round;
    for (int32_t v = 0; v < mesh.vertexCount; ++v)
      ASSERT_EQ(countsOnly.cornerLists.offsets[v], static_cast<int32_t>(corners[v].size())) << "round " << round;
  }
}

}  // namespace volcore
