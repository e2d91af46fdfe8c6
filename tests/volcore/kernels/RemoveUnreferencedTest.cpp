#include <gtest/gtest.h>

#include <map>
#include <random>
#include <stdexcept>
#include <vector>

#include "kernels/remove_unreferenced.h"

namespace volcore {

namespace {

// Row v of the vertices is (v, 10 v, 100 v), so a kept row tells its source.
kernels::MatrixX3f numberedVertices(int rows) {
  kernels::MatrixX3f V(rows, 3);
  for (int v = 0; v < rows; ++v) V.row(v) << float(v), float(10 * v), float(100 * v);
  return V;
}

Eigen::Map<const kernels::MatrixX3i> faceRows(const std::vector<int32_t>& indices) {
  return kernels::MapFaces(indices.data(), static_cast<Eigen::Index>(indices.size() / 3));
}

// The source row of each kept vertex, read back from its coordinates.
std::vector<int32_t> sourceRows(const kernels::MatrixX3f& NV) {
  std::vector<int32_t> rows;
  for (Eigen::Index v = 0; v < NV.rows(); ++v) {
    const float row = NV(v, 0);
    EXPECT_TRUE(NV(v, 1) == 10 * row && NV(v, 2) == 100 * row) << "kept vertex " << v;
    rows.push_back(static_cast<int32_t>(row));
  }
  return rows;
}

std::vector<int32_t> flat(const kernels::MatrixX3i& F) {
  std::vector<int32_t> values;
  for (Eigen::Index f = 0; f < F.rows(); ++f)
    for (int k = 0; k < 3; ++k) values.push_back(F(f, k));
  return values;
}

struct UnreferencedCase {
  const char* name;
  int vertexRows;
  std::vector<int32_t> faces;
  std::vector<int32_t> keptRows;
  std::vector<int32_t> renumbered;
};

}  // namespace

// Few faces over many rows sort their corners; many faces over few rows use
// a table over the rows: the table has cases of both kinds.
TEST(RemoveUnreferenced, Table) {
  const UnreferencedCase cases[] = {
      {"no faces", 4, {}, {}, {}},
      {"no faces, no vertices", 0, {}, {}, {}},
      {"every row used keeps the numbers (table)", 3, {2, 0, 1}, {0, 1, 2}, {2, 0, 1}},
      {"one face over many rows, corners out of order (sorted)", 1000, {9, 2, 5}, {2, 5, 9}, {2, 0, 1}},
      {"one face over few rows, corners out of order (table)", 6, {5, 2, 4}, {2, 4, 5}, {2, 0, 1}},
      {"a row shared by two faces (sorted)", 500, {7, 3, 40, 40, 3, 99}, {3, 7, 40, 99}, {1, 0, 2, 2, 0, 3}},
      {"a row shared by two faces (table)", 18, {7, 3, 12, 12, 3, 17}, {3, 7, 12, 17}, {1, 0, 2, 2, 0, 3}},
      {"the last row (sorted)", 1000, {999, 0, 500}, {0, 500, 999}, {2, 0, 1}},
      {"a degenerate face repeats its new number (sorted)", 50, {8, 8, 3}, {3, 8}, {1, 1, 0}},
      {"unused rows before, between and after (table)",
       12,
       {1, 4, 6, 6, 4, 9, 1, 6, 9},
       {1, 4, 6, 9},
       {0, 1, 2, 2, 1, 3, 0, 2, 3}},
  };
  for (const UnreferencedCase& c : cases) {
    kernels::MatrixX3f NV;
    kernels::MatrixX3i NF;
    kernels::remove_unreferenced(numberedVertices(c.vertexRows), faceRows(c.faces), NV, NF);
    EXPECT_EQ(sourceRows(NV), c.keptRows) << c.name;
    EXPECT_EQ(flat(NF), c.renumbered) << c.name;
  }
}

// Random faces over meshes of every size, so that both ways of numbering run,
// against an oracle: the distinct corners in increasing order, each corner
// renumbered to its place among them.
TEST(RemoveUnreferenced, MatchesTheSortedDistinctCorners) {
  std::mt19937 random(14);
  for (int round = 0; round < 300; ++round) {
    const int vertexRows = 1 + static_cast<int>(random() % 3000);
    const int faceCount = static_cast<int>(random() % 400);
    std::uniform_int_distribution<int32_t> vertex(0, vertexRows - 1);
    std::vector<int32_t> indices(3 * faceCount);
    for (int32_t& index : indices) index = vertex(random);
    std::map<int32_t, int32_t> placeOf;
    for (const int32_t index : indices) placeOf[index] = 0;
    std::vector<int32_t> keptRows;
    for (auto& [row, place] : placeOf) {
      place = static_cast<int32_t>(keptRows.size());
      keptRows.push_back(row);
    }
    std::vector<int32_t> renumbered;
    for (const int32_t index : indices) renumbered.push_back(placeOf[index]);

    kernels::MatrixX3f NV;
    kernels::MatrixX3i NF;
    kernels::remove_unreferenced(numberedVertices(vertexRows), faceRows(indices), NV, NF);
    ASSERT_EQ(sourceRows(NV), keptRows) << vertexRows << " rows, " << faceCount << " faces";
    ASSERT_EQ(flat(NF), renumbered) << vertexRows << " rows, " << faceCount << " faces";
  }
}

TEST(RemoveUnreferenced, RefusesVertexNumbersOutsideTheRows) {
  kernels::MatrixX3f NV;
  kernels::MatrixX3i NF;
  for (const int vertexRows : {3, 1000}) {
    const kernels::MatrixX3f V = numberedVertices(vertexRows);
    for (const int32_t bad : {-1, vertexRows, 1 << 30}) {
      const std::vector<int32_t> badFace{0, bad, 1};
      EXPECT_THROW(kernels::remove_unreferenced(V, faceRows(badFace), NV, NF), std::out_of_range)
          << vertexRows << " rows, vertex " << bad;
    }
  }
}

}  // namespace volcore
