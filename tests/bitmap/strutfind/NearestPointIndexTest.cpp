/*
 * Checks NearestPointIndex against a scan of the whole list. The cases are one point, tight
 * clusters, a wide spread, and three copies of the origin inserted mid-list. For each case, 2003
 * random queries compare the index's nearest point and its squared distance with brute force, and
 * compare the batched nearestOfEach with single nearest calls. The engine has a fixed seed, so
 * every run draws the same points.
 */
#include "strutfind/NearestPointIndex.h"

#include <gtest/gtest.h>

#include <random>

using bitmap::strutfind::NearestPointIndex;
using bitmap::strutfind::PixelPosition;

namespace {

// Replaces the best only on a strictly smaller squared distance, so among equal distances the
// first listed wins. It reads positions[0] before the loop, and every case here holds at least one
// position.
uint32_t bruteForce(const std::vector<PixelPosition>& positions, uint16_t x, uint16_t y) {
  uint32_t best = 0;
  for (uint32_t i = 1; i < positions.size(); ++i) {
    if (NearestPointIndex::squaredDistance(positions[i], x, y) <
        NearestPointIndex::squaredDistance(positions[best], x, y))
      best = i;
  }
  return best;
}

}  // namespace

// Clustered, spread, repeated and far-away positions, each against a search
// of the whole list: the nearest, and the first listed among equals.
TEST(NearestPointIndex, AgreesWithASearchOfTheWholeList) {
  std::mt19937 random(7);
  struct Case {
    uint32_t count;
    uint16_t spread;
    bool withOrigin;
  };
  for (const Case c : {Case{1, 10, false}, Case{5, 3, false}, Case{13, 300, true}, Case{64, 2, false},
                       Case{200, 60, true}, Case{1000, 8000, true}}) {
    std::uniform_int_distribution<int> coordinate(1000, 1000 + c.spread);
    std::vector<PixelPosition> positions;
    for (uint32_t i = 0; i < c.count; ++i)
      positions.push_back({uint16_t(coordinate(random)), uint16_t(coordinate(random))});
    // The three copies go in at index count / 2, so they sit between ordinary points and test the
    // tie rule: a query nearest the origin must get index count / 2, the first copy. The other
    // points all lie at 1000 or more, so the origin is far from them.
    if (c.withOrigin) positions.insert(positions.begin() + c.count / 2, 3, PixelPosition{0, 0});
    const NearestPointIndex index(positions);
    // Queries reach 50 past the farthest coordinate and down to 0, so many fall outside the cloud:
    // for spread 300 they range over 0..1350.
    std::uniform_int_distribution<int> query(0, 1000 + c.spread + 50);
    std::vector<PixelPosition> queries;
    for (int q = 0; q < 2003; ++q) queries.push_back({uint16_t(query(random)), uint16_t(query(random))});
    std::vector<uint32_t> owners;
    std::vector<float> distances;
    index.nearestOfEach(queries, owners, distances);
    for (size_t q = 0; q < queries.size(); ++q) {
      const auto [x, y] = queries[q];
      // Starts at -1 so the comparison below fails if nearest never writes the distance.
      float distance = -1;
      const uint32_t found = index.nearest(x, y, distance);
      ASSERT_EQ(found, bruteForce(positions, x, y)) << c.count << " at " << x << "," << y;
      EXPECT_EQ(distance, NearestPointIndex::squaredDistance(positions[found], x, y));
      EXPECT_EQ(owners[q], found);
      EXPECT_EQ(distances[q], distance);
    }
  }
}
