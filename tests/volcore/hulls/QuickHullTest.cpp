// quickHull on a subset: only the corners strictly left of a -> b come back,
// in order from a towards b, as indices into the solver's whole list.
#include <gtest/gtest.h>

#include "hulls/Hull2DSolver.h"

namespace volcore {
namespace {

using Solver = Hull2DSolver<float>;

struct SubsetCase {
  const char* name;
  std::vector<MVec2f> points;
  // Indices of the subset's points, of a and of b in `points`.
  std::vector<int> subset;
  int a, b;
  std::vector<int32_t> expected;
};

TEST(QuickHull, AppendsTheLeftCornersOfASubsetFromAToB) {
  const std::vector<SubsetCase> cases = {
      {"empty subset", {{0, 0}, {4, 0}}, {}, 0, 1, {}},
      // Left of (0,0) -> (4,0) is above it: the arch from left to right.
      {"arch", {{0, 0}, {4, 0}, {1, 2}, {2, 3}, {3, 2}, {2, 1}}, {2, 3, 4, 5}, 0, 1, {2, 3, 4}},
      // Points on the line and a and b themselves in the subset are dropped.
      {"on the line", {{0, 0}, {4, 0}, {2, 0}, {2, 2}}, {0, 1, 2, 3}, 0, 1, {3}},
      // Only the subset counts: a point of the list outside it is ignored.
      {"outside the subset", {{0, 0}, {4, 0}, {2, 1}, {2, 9}}, {2}, 0, 1, {2}},
      // Equally far points: the first in subset order wins, here the middle of
      // an edge parallel to a -> b, which then stays between the edge's ends.
      {"tie, middle first", {{0, 0}, {4, 0}, {1, 2}, {3, 2}, {2, 2}}, {4, 2, 3}, 0, 1, {2, 4, 3}},
      {"tie, end first", {{0, 0}, {4, 0}, {1, 2}, {3, 2}, {2, 2}}, {2, 4, 3}, 0, 1, {2, 3}},
  };
  for (const SubsetCase& c : cases) {
    const Solver solver(c.points);
    std::vector<const MVec2f*> subset;
    for (int k : c.subset) subset.push_back(&c.points[k]);
    std::vector<int32_t> indices = {-1};
    solver.quickHull(subset, c.points[c.a], c.points[c.b], indices);
    std::vector<int32_t> expected = {-1};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(indices, expected) << c.name;
  }
}

}  // namespace
}  // namespace volcore
