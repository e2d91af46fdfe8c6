#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "TestMeshes.h"
#include "kernels/facet_components.h"
#include "parallel/ParallelThreadCount.h"

namespace volcore {

namespace {

struct ComponentCase {
  const char* name;
  std::vector<int32_t> indices;
  int vertexCount;
  std::vector<int> ids;
};

kernels::MatrixX3i faces(const std::vector<int32_t>& indices) {
  kernels::MatrixX3i F(static_cast<Eigen::Index>(indices.size() / 3), 3);
  for (size_t k = 0; k < indices.size(); ++k)
    F(static_cast<Eigen::Index>(k / 3), static_cast<Eigen::Index>(k % 3)) = indices[k];
  return F;
}

}  // namespace

TEST(FacetComponents, Table) {
  const ComponentCase cases[] = {
      {"no faces", {}, 3, {}},
      {"one face", {0, 1, 2}, 3, {0}},
      {"two faces sharing an edge", {0, 1, 2, 2, 1, 3}, 4, {0, 0}},
      {"two faces sharing only a vertex", {0, 1, 2, 2, 3, 4}, 5, {0, 1}},
      // Equal positions in different vertex rows: the table sees only numbers.
      {"coincident positions under different numbers", {0, 1, 2, 3, 4, 5}, 6, {0, 1}},
      {"faces 0 and 2 joined, face 1 apart", {0, 1, 2, 5, 6, 7, 2, 1, 3}, 8, {0, 1, 0}},
      {"non-manifold edge joins all its faces", {0, 1, 2, 1, 0, 3, 0, 1, 4, 5, 6, 7}, 8, {0, 0, 0, 1}},
      {"a chain joined through a later face", {0, 1, 2, 3, 4, 5, 1, 2, 3, 2, 3, 9}, 10, {0, 1, 0, 0}},
      {"an edge used in the same order by both faces", {0, 1, 2, 0, 1, 3}, 4, {0, 0}},
      {"degenerate faces on a repeated vertex", {0, 0, 1, 0, 0, 2, 3, 4, 5}, 6, {0, 0, 1}},
  };
  for (const ComponentCase& c : cases) {
    Eigen::VectorXi ids;
    const int count = kernels::facet_components(faces(c.indices), c.vertexCount, ids);
    ASSERT_EQ(ids.size(), static_cast<Eigen::Index>(c.ids.size())) << c.name;
    int expectedCount = 0;
    for (size_t f = 0; f < c.ids.size(); ++f) {
      EXPECT_EQ(ids(static_cast<Eigen::Index>(f)), c.ids[f]) << c.name << ", face " << f;
      expectedCount = std::max(expectedCount, c.ids[f] + 1);
    }
    EXPECT_EQ(count, expectedCount) << c.name;
  }
}

// An index buffer of zeros puts every face on one edge: one component, in
// memory linear in the face count.
TEST(FacetComponents, ManyFacesOnOneEdgeStayLinear) {
  const kernels::MatrixX3i F = kernels::MatrixX3i::Zero(2'000'000, 3);
  Eigen::VectorXi ids;
  EXPECT_EQ(kernels::facet_components(F, 1, ids), 1);
  EXPECT_EQ(ids.size(), 2'000'000);
  EXPECT_EQ(ids.maxCoeff(), 0);
}

// Components by a breadth-first walk over the faces of each edge, numbered
// in the order of their lowest face.
std::vector<int> componentsByWalk(const kernels::MatrixX3i& F) {
  const auto edge = [](int32_t a, int32_t b) {
    return (static_cast<uint64_t>(std::min(a, b)) << 32) | static_cast<uint32_t>(std::max(a, b));
  };
  std::unordered_map<uint64_t, std::vector<int>> facesOfEdge(static_cast<size_t>(3 * F.rows()));
  for (int f = 0; f < F.rows(); ++f) {
    for (int k = 0; k < 3; ++k) facesOfEdge[edge(F(f, k), F(f, (k + 1) % 3))].push_back(f);
  }
  std::vector<int> ids(static_cast<size_t>(F.rows()), -1);
  int count = 0;
  for (int seed = 0; seed < F.rows(); ++seed) {
    if (ids[seed] != -1) continue;
    std::vector<int> queue{seed};
    ids[seed] = count;
    for (size_t next = 0; next < queue.size(); ++next) {
      const int f = queue[next];
      for (int k = 0; k < 3; ++k) {
        for (const int g : facesOfEdge[edge(F(f, k), F(f, (k + 1) % 3))]) {
          if (ids[g] != -1) continue;
          ids[g] = count;
          queue.push_back(g);
        }
      }
    }
    ++count;
  }
  return ids;
}

// A random soup large enough for the threaded passes (70,000 faces on
// 60,000 vertices: edges shared by one, two or many faces, faces on
// repeated vertices, one large component and many small ones) gives the
// labels of a breadth-first walk on 1, 3 and 8 threads.
TEST(FacetComponents, ThreadedLabelsMatchAWalk) {
  constexpr int kFaces = 70000, kVertices = 60000;
  std::mt19937 random(3107);
  std::uniform_int_distribution<int32_t> vertex(0, kVertices - 1);
  kernels::MatrixX3i F(kFaces, 3);
  for (int f = 0; f < kFaces; ++f) {
    for (int k = 0; k < 3; ++k) F(f, k) = vertex(random);
  }
  const std::vector<int> expected = componentsByWalk(F);
  for (const unsigned threads : {1u, 3u, 8u}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    const ScopedParallelThreadCount scoped(threads);
    Eigen::VectorXi ids;
    EXPECT_EQ(kernels::facet_components(F, kVertices, ids), *std::max_element(expected.begin(), expected.end()) + 1);
    ASSERT_EQ(ids.size(), kFaces);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), ids.data()));
  }
}

// How each component uses its edges: closed where every edge is used as
// often one way as the other, manifold where exactly once each way.
TEST(FacetComponents, EdgeUseOfEachComponent) {
  // A tetrahedron on vertices a..a+3, faces outward.
  const auto tetrahedron = [](int32_t a) {
    return std::vector<int32_t>{a, a + 2, a + 1, a, a + 1, a + 3, a + 1, a + 2, a + 3, a, a + 3, a + 2};
  };
  const auto joined = [](std::vector<int32_t> first, const std::vector<int32_t>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
  };
  struct EdgeUseCase {
    const char* name;
    std::vector<int32_t> indices;
    int vertexCount;
    std::vector<std::pair<bool, bool>> closedAndManifold;
  };
  std::vector<int32_t> open = tetrahedron(0);
  open.resize(open.size() - 3);
  // Two tetrahedra that share the edge 0-1 (the second on 0, 1, 4, 5).
  const std::vector<int32_t> sharingAnEdge = joined(tetrahedron(0), {0, 4, 1, 0, 1, 5, 1, 4, 5, 0, 5, 4});
  const EdgeUseCase cases[] = {
      {"a closed tetrahedron", tetrahedron(0), 4, {{true, true}}},
      {"a tetrahedron without a face", open, 4, {{false, false}}},
      {"two tetrahedra sharing an edge", sharingAnEdge, 6, {{true, false}}},
      {"a tetrahedron with each face twice", joined(tetrahedron(0), tetrahedron(0)), 4, {{true, false}}},
      {"a closed and an open body", joined(tetrahedron(0), {4, 5, 6}), 7, {{true, true}, {false, false}}},
      {"a face on a repeated vertex uses its edge once each way", {0, 1, 0}, 2, {{true, true}}},
  };
  for (const EdgeUseCase& c : cases) {
    Eigen::VectorXi ids;
    std::vector<kernels::ComponentEdgeUse> use;
    const int count = kernels::facet_components(faces(c.indices), c.vertexCount, ids, use);
    ASSERT_EQ(count, static_cast<int>(c.closedAndManifold.size())) << c.name;
    ASSERT_EQ(use.size(), c.closedAndManifold.size()) << c.name;
    for (size_t k = 0; k < use.size(); ++k) {
      EXPECT_EQ(use[k].closed, c.closedAndManifold[k].first) << c.name << ", component " << k;
      EXPECT_EQ(use[k].manifold, c.closedAndManifold[k].second) << c.name << ", component " << k;
    }
  }
}

// A large closed torus (the threaded passes) is closed and manifold; with
// one face turned it is neither.
TEST(FacetComponents, EdgeUseOnThreads) {
  testmeshes::TestMesh torus = testmeshes::torusMesh(400, 200, 3, 1);
  Eigen::VectorXi ids;
  std::vector<kernels::ComponentEdgeUse> use;
  ASSERT_EQ(kernels::facet_components(torus.F, torus.V.rows(), ids, use), 1);
  EXPECT_TRUE(use[0].closed && use[0].manifold);
  std::swap(torus.F(1234, 0), torus.F(1234, 1));
  kernels::facet_components(torus.F, torus.V.rows(), ids, use);
  EXPECT_FALSE(use[0].closed || use[0].manifold);
}

TEST(FacetComponents, RefusesVertexNumbersOutsideTheVertices) {
  Eigen::VectorXi ids;
  EXPECT_THROW(kernels::facet_components(faces({0, 1, 2}), 2, ids), std::out_of_range);
  EXPECT_THROW(kernels::facet_components(faces({0, -1, 2}), 3, ids), std::out_of_range);
}

}  // namespace volcore
