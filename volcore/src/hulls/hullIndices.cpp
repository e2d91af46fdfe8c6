#include <array>

#include "hulls/Hull2DSolver.h"
#include "parallel/ScratchArray.h"
#include "parallel/parallel_for_loop.h"

namespace volcore {

namespace {

// Below this many points the passes run on the calling thread alone.
constexpr size_t kThreadedPointCount = 1 << 16;

// The first point with the smallest x, then the smallest y (leftmost), and
// the first with the largest x, then the largest y (rightmost).
struct ExtremePoints {
  const MVec2f* leftmost;
  const MVec2f* rightmost;

  // Takes `point` when it is strictly beyond the current choice, so that of
  // equal points the one met first stays.
  void consider(const MVec2f& point) {
    if (point.x < leftmost->x || (point.x == leftmost->x && point.y < leftmost->y)) leftmost = &point;
    if (point.x > rightmost->x || (point.x == rightmost->x && point.y > rightmost->y)) rightmost = &point;
  }
};

ExtremePoints findExtremePoints(const std::vector<MVec2f>& points) {
  ExtremePoints extremes{points.data(), points.data()};
  for (const MVec2f& point : points) extremes.consider(point);
  return extremes;
}

}  // namespace

// The points strictly left of leftmost -> rightmost (upper) and strictly
// right of it (lower), each in list order; points on the line go to neither.
template <typename T>
struct Hull2DSolver<T>::Sides {
  ScratchArray<const Point*> upper, lower;
  size_t upperCount = 0, lowerCount = 0;

  explicit Sides(size_t pointCount) : upper(pointCount), lower(pointCount) {}
};

template <typename T>
typename Hull2DSolver<T>::Sides Hull2DSolver<T>::splitSides(const Point& leftmost, const Point& rightmost,
                                                            unsigned chunkCount) const {
  // Each chunk counts its points of either side, then writes them from its
  // offsets, the sums of the counts of the chunks before it.
  Sides sides(points_.size());
  std::vector<std::array<size_t, 2>> chunkCounts(chunkCount + 1, {0, 0});
  const auto eachChunk = [&](auto&& visit) {
    parallel_for_loop_no_reminder(
        static_cast<unsigned>(points_.size()), chunkCount,
        [&](int begin, int end, unsigned chunk) {
          for (int k = begin; k < end; ++k) {
            const double value = side(leftmost, rightmost, points_[k]);
            if (value > 0)
              visit(chunk, 0, &points_[k]);
            else if (value < 0)
              visit(chunk, 1, &points_[k]);
          }
        },
        chunkCount > 1);
  };
  eachChunk([&](unsigned chunk, int which, const Point*) { ++chunkCounts[chunk + 1][which]; });
  for (unsigned chunk = 1; chunk <= chunkCount; ++chunk) {
    chunkCounts[chunk][0] += chunkCounts[chunk - 1][0];
    chunkCounts[chunk][1] += chunkCounts[chunk - 1][1];
  }
  eachChunk([&](unsigned chunk, int which, const Point* point) {
    ScratchArray<const Point*>& target = which == 0 ? sides.upper : sides.lower;
    target[chunkCounts[chunk][which]++] = point;
  });
  sides.upperCount = chunkCounts[chunkCount][0];
  sides.lowerCount = chunkCounts[chunkCount][1];
  return sides;
}

template <typename T>
std::vector<int32_t> Hull2DSolver<T>::hullIndices() const {
  std::vector<int32_t> indices;
  if (points_.empty()) return indices;
  const unsigned chunkCount = points_.size() < kThreadedPointCount ? 1 : parallelThreadCount();
  const auto [leftmost, rightmost] = findExtremePoints(points_);
  const Sides sides = splitSides(*leftmost, *rightmost, chunkCount);
  // The two chains are independent: the lower one is found meanwhile on a
  // thread of its own, in a list of its own.
  std::vector<int32_t> lowerChain;
  parallel_for_loop_no_reminder(
      2, 2,
      [&](int chain, int, unsigned) {
        if (chain == 0)
          quickHull({sides.upper.data(), sides.upperCount}, *leftmost, *rightmost, indices);
        else
          quickHull({sides.lower.data(), sides.lowerCount}, *rightmost, *leftmost, lowerChain);
      },
      chunkCount > 1);
  indices.insert(indices.begin(), indexOf(*leftmost));
  indices.push_back(indexOf(*rightmost));
  indices.insert(indices.end(), lowerChain.begin(), lowerChain.end());
  return indices;
}

template std::vector<int32_t> Hull2DSolver<float>::hullIndices() const;

}  // namespace volcore
