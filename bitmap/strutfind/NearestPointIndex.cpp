/*
 * Answers nearest-position queries over a list it holds by reference, so the list must outlive the
 * index and stay unchanged. Up to bruteForceLimit positions are copied into float arrays and
 * scanned whole. Larger lists are sorted into square buckets by a counting sort, and queries
 * search rings of buckets outward from their own bucket. nearestOfEach sends full groups of eight
 * queries through the vector scan when the list is short.
 */
#include "strutfind/NearestPointIndex.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace bitmap::strutfind {

NearestPointIndex::NearestPointIndex(const std::vector<PixelPosition>& positions) : positions_(positions) {
  if (positions.size() <= bruteForceLimit) {
    for (const PixelPosition& p : positions) {
      xs_.push_back(p.x);
      ys_.push_back(p.y);
    }
    return;
  }
  uint32_t left = 0xFFFF, top = 0xFFFF, right = 0, bottom = 0;
  for (const PixelPosition& p : positions) {
    left = std::min<uint32_t>(left, p.x);
    right = std::max<uint32_t>(right, p.x);
    top = std::min<uint32_t>(top, p.y);
    bottom = std::max<uint32_t>(bottom, p.y);
  }
  left_ = left;
  top_ = top;
  const double area = double(right - left + 1) * double(bottom - top + 1);
  // The bucket side puts about one position in each bucket on average: 100 positions in a 200 by
  // 50 box give an area of 10000 and a side of ceil(sqrt(100)) = 10, hence 20 columns and 5 rows.
  bucketSize_ = std::max<uint32_t>(1, static_cast<uint32_t>(std::ceil(std::sqrt(area / positions.size()))));
  columns_ = (right - left) / bucketSize_ + 1;
  rows_ = (bottom - top) / bucketSize_ + 1;
  // One entry past the buckets, so bucketStart_[b + 1] always ends bucket b.
  bucketStart_.assign(static_cast<size_t>(columns_) * rows_ + 1, 0);
  auto bucketOf = [this](const PixelPosition& p) {
    return static_cast<size_t>(bucketRow(p.y)) * columns_ + bucketColumn(p.x);
  };
  // Counts land one slot ahead, so the prefix sum below turns them into each bucket's first member
  // slot.
  for (const PixelPosition& p : positions) ++bucketStart_[bucketOf(p) + 1];
  for (size_t b = 1; b < bucketStart_.size(); ++b) bucketStart_[b] += bucketStart_[b - 1];
  // A write cursor per bucket; visiting positions in index order keeps each bucket's members
  // ascending.
  std::vector<uint32_t> next(bucketStart_.begin(), bucketStart_.end() - 1);
  members_.resize(positions.size());
  for (uint32_t i = 0; i < positions.size(); ++i) members_[next[bucketOf(positions[i])]++] = i;
}

uint32_t NearestPointIndex::nearestOfAll(uint16_t x, uint16_t y, float& squaredDistance) const {
  uint32_t best = 0;
  float bestDistance = std::numeric_limits<float>::infinity();
  for (uint32_t i = 0; i < positions_.size(); ++i) {
    const float distance = NearestPointIndex::squaredDistance(positions_[i], x, y);
    if (distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  squaredDistance = bestDistance;
  return best;
}

// The same float operations as squaredDistance, on `lanes` queries at once:
// two independent vectors of four, so that their steps overlap.
void NearestPointIndex::nearestOfAllAtOnce(const std::vector<PixelPosition>& queries, size_t first, uint32_t* owners,
                                           float* squaredDistances) const {
  typedef float Floats __attribute__((vector_size(4 * sizeof(float))));
  typedef int32_t Ints __attribute__((vector_size(4 * sizeof(int32_t))));
  static_assert(lanes == 8);
  Floats qx[2], qy[2], best[2];
  Ints owner[2];
  for (size_t lane = 0; lane < lanes; ++lane) {
    qx[lane / 4][lane % 4] = queries[first + lane].x;
    qy[lane / 4][lane % 4] = queries[first + lane].y;
    best[lane / 4][lane % 4] = std::numeric_limits<float>::infinity();
    owner[lane / 4][lane % 4] = 0;
  }
  for (uint32_t i = 0; i < xs_.size(); ++i) {
    for (int half = 0; half < 2; ++half) {
      // The scalar coordinate is broadcast across the four lanes, so one step compares position i
      // with four queries.
      const Floats dx = xs_[i] - qx[half];
      const Floats dy = ys_[i] - qy[half];
      const Floats distance = dx * dx + dy * dy;
      // Each lane of the mask is all ones where the new distance is smaller; the strict comparison
      // keeps the earliest index on ties, as nearestOfAll does.
      const Ints closer = distance < best[half];
      best[half] = closer ? distance : best[half];
      owner[half] = closer ? static_cast<int32_t>(i) : owner[half];
    }
  }
  for (size_t lane = 0; lane < lanes; ++lane) {
    owners[lane] = static_cast<uint32_t>(owner[lane / 4][lane % 4]);
    squaredDistances[lane] = best[lane / 4][lane % 4];
  }
}

void NearestPointIndex::nearestOfEach(const std::vector<PixelPosition>& queries, std::vector<uint32_t>& owners,
                                      std::vector<float>& squaredDistances) const {
  owners.resize(queries.size());
  squaredDistances.resize(queries.size());
  size_t next = 0;
  if (positions_.size() <= bruteForceLimit) {
    // Only full groups of eight take the batch path: 21 queries give two batches of eight and five
    // single queries.
    for (; next + lanes <= queries.size(); next += lanes)
      nearestOfAllAtOnce(queries, next, &owners[next], &squaredDistances[next]);
  }
  for (; next < queries.size(); ++next)
    owners[next] = nearest(queries[next].x, queries[next].y, squaredDistances[next]);
}

float NearestPointIndex::squaredDistance(PixelPosition a, uint16_t x, uint16_t y) {
  const float dx = static_cast<float>(a.x) - static_cast<float>(x);
  const float dy = static_cast<float>(a.y) - static_cast<float>(y);
  return dx * dx + dy * dy;
}

uint32_t NearestPointIndex::bucketColumn(uint16_t x) const {
  // Queries outside the grid clamp to a border bucket: with left_ 10 and side 10, x 5 gives column
  // 0, and an x far to the right gives the last column.
  const uint32_t offset = x > left_ ? x - left_ : 0;
  return std::min(offset / bucketSize_, columns_ - 1);
}

uint32_t NearestPointIndex::bucketRow(uint16_t y) const {
  const uint32_t offset = y > top_ ? y - top_ : 0;
  return std::min(offset / bucketSize_, rows_ - 1);
}

void NearestPointIndex::searchBucket(uint32_t column, uint32_t row, uint16_t x, uint16_t y, uint32_t& best,
                                     float& bestDistance) const {
  const size_t bucket = static_cast<size_t>(row) * columns_ + column;
  for (uint32_t m = bucketStart_[bucket]; m < bucketStart_[bucket + 1]; ++m) {
    const uint32_t i = members_[m];
    const float distance = squaredDistance(positions_[i], x, y);
    // The index tie-break keeps the result independent of the order in which buckets are visited.
    if (distance < bestDistance || (distance == bestDistance && i < best)) {
      best = i;
      bestDistance = distance;
    }
  }
}

uint32_t NearestPointIndex::nearest(uint16_t x, uint16_t y, float& squaredDistance) const {
  if (positions_.size() <= bruteForceLimit) return nearestOfAll(x, y, squaredDistance);
  const int64_t column = bucketColumn(x), row = bucketRow(y);
  uint32_t best = std::numeric_limits<uint32_t>::max();
  float bestDistance = std::numeric_limits<float>::infinity();
  const int64_t lastRing = std::max(columns_, rows_);
  for (int64_t ring = 0; ring <= lastRing; ++ring) {
    for (int64_t r = row - ring; r <= row + ring; ++r) {
      if (r < 0 || r >= rows_) continue;
      const bool edgeRow = r == row - ring || r == row + ring;
      // Inner rows of a ring visit only its leftmost and rightmost columns, 2 * ring apart; ring 0
      // has stride 0, which is raised to 1 below.
      const int64_t stride = edgeRow ? 1 : 2 * ring;
      for (int64_t c = column - ring; c <= column + ring; c += std::max<int64_t>(stride, 1)) {
        if (c >= 0 && c < columns_) searchBucket(uint32_t(c), uint32_t(r), x, y, best, bestDistance);
      }
    }
    // Every position in a farther ring lies more than ring * bucketSize away.
    const double nearestBeyond = double(ring) * bucketSize_ + 1;
    // Stops once a position is found and no farther ring can beat it: with side 10, after ring 1
    // nearestBeyond is 11, so a best of 100 ends the search while a best of 121 goes on to ring 2.
    if (best != std::numeric_limits<uint32_t>::max() && nearestBeyond * nearestBeyond > bestDistance * (1 + 1e-5))
      break;
  }
  squaredDistance = bestDistance;
  return best;
}

}  // namespace bitmap::strutfind
