#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "kernels/facet_components.h"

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

TEST(FacetComponents, RefusesVertexNumbersOutsideTheVertices) {
  Eigen::VectorXi ids;
  EXPECT_THROW(kernels::facet_components(faces({0, 1, 2}), 2, ids), std::out_of_range);
  EXPECT_THROW(kernels::facet_components(faces({0, -1, 2}), 3, ids), std::out_of_range);
}

}  // namespace volcore
