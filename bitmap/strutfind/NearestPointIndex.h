// Finds, among a fixed list of pixel positions, the one nearest to a query
// position: smallest squared distance computed in float, and of equally near
// positions the one listed first. A short list is searched whole; a longer one
// through a bucket grid that keeps each query close to constant time, so
// relaxing thousands of supports over a large region stays fast. The grid
// search visits every bucket that could hold a position as near as the best
// found, with a margin for the rounding of the float distance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bitmap::strutfind {

struct PixelPosition {
  uint16_t x = 0;
  uint16_t y = 0;
};

class NearestPointIndex {
 public:
  explicit NearestPointIndex(const std::vector<PixelPosition>& positions);

  // The list index of the nearest position and its squared distance; the
  // list must not be empty.
  uint32_t nearest(uint16_t x, uint16_t y, float& squaredDistance) const;

  // nearest() for every query, into `owners` and `squaredDistances`; a short
  // list is searched for several queries at once.
  void nearestOfEach(const std::vector<PixelPosition>& queries, std::vector<uint32_t>& owners,
                     std::vector<float>& squaredDistances) const;

  // Squared distance in float, as every comparison of the placement takes it.
  static float squaredDistance(PixelPosition a, uint16_t x, uint16_t y);

 private:
  static constexpr size_t bruteForceLimit = 64;
  static constexpr size_t lanes = 8;

  uint32_t nearestOfAll(uint16_t x, uint16_t y, float& squaredDistance) const;
  // Searches the whole list for `lanes` queries starting at `first`.
  void nearestOfAllAtOnce(const std::vector<PixelPosition>& queries, size_t first, uint32_t* owners,
                          float* squaredDistances) const;
  uint32_t bucketColumn(uint16_t x) const;
  uint32_t bucketRow(uint16_t y) const;
  void searchBucket(uint32_t column, uint32_t row, uint16_t x, uint16_t y, uint32_t& best, float& bestDistance) const;

  const std::vector<PixelPosition>& positions_;
  std::vector<float> xs_;  // the positions as floats, for the whole-list search
  std::vector<float> ys_;
  uint32_t left_ = 0;
  uint32_t top_ = 0;
  uint32_t bucketSize_ = 1;
  uint32_t columns_ = 1;
  uint32_t rows_ = 1;
  std::vector<uint32_t> bucketStart_;  // per bucket, its first entry in members_
  std::vector<uint32_t> members_;      // list indexes, ascending within a bucket
};

}  // namespace bitmap::strutfind
