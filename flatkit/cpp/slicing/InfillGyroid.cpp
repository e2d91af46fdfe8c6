#include "slicing/InfillGyroid.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <set>
#include <unordered_map>
#include <utility>

namespace flatkit::InfillGyroid {

namespace {

// 2π as the float the sampling starts from.
constexpr float kGyroidTwoPi = 6.2831855f;
// A polyline ends when the nearest remaining point is farther than this.
constexpr double kGyroidChainReach = 0.05;

// Two successive samples cross the surface when their product is zero or
// negative, written without the product so no rounding decides it.
bool gyroidCrosses(float earlier, float later) {
  return (earlier < 0 && later >= 0) || earlier == 0 || (earlier > 0 && later <= 0);
}

// The gyroid sin X cos Y + sin Y cos Z + sin Z cos X over the (n + 1)² grid,
// rows X = j·step and columns Y = k·step, row by row. The sines and cosines of
// a row or a column are the same floats for every sample, so they are taken
// once per row and column; the sum keeps its order.
std::vector<float> gyroidSamples(uint64_t n, float step, float Z) {
  const size_t side = n + 1;
  std::vector<float> sinAt(side), cosAt(side);
  for (size_t k = 0; k < side; ++k) {
    const float angle = static_cast<float>(k) * step;
    sinAt[k] = std::sin(angle);
    cosAt[k] = std::cos(angle);
  }
  const float cosZ = std::cos(Z), sinZ = std::sin(Z);
  std::vector<float> samples(side * side);
  for (size_t j = 0; j < side; ++j) {
    float* row = samples.data() + j * side;
    for (size_t k = 0; k < side; ++k) row[k] = cosAt[k] * sinAt[j] + cosZ * sinAt[k] + sinZ * cosAt[j];
  }
  return samples;
}

// Distance used by the chaining: one axis counts half, as the direction says.
float gyroidChainDistance(const SparseRepresentation& from, const SparseRepresentation& to, bool halveX) {
  float dx = from.x - to.x;
  float dy = from.y - to.y;
  if (halveX) {
    dx *= 0.5f;
  } else {
    dy *= 0.5f;
  }
  return std::sqrt(dx * dx + dy * dy);
}

// The remaining sample points bucketed over the unit square, so that the
// search for the nearest one only looks where a point within reach can be.
// Points keep their rank in the sorted order; ties go to the lower rank, as a
// scan in sorted order keeping the first strictly closer point gives.
class GyroidChainIndex {
 public:
  explicit GyroidChainIndex(const std::vector<SamplePtr>& sorted) : sorted_(sorted), taken_(sorted.size(), false) {
    for (uint32_t rank = 0; rank < sorted.size(); ++rank)
      buckets_[bucketOf(sorted[rank]->x, sorted[rank]->y)].push_back(rank);
  }

  // The first remaining point in sorted order, or -1 when none remains.
  int64_t firstRemaining() {
    while (cursor_ < sorted_.size() && taken_[cursor_]) ++cursor_;
    return cursor_ < sorted_.size() ? static_cast<int64_t>(cursor_) : -1;
  }

  void take(uint32_t rank) { taken_[rank] = true; }

  // The nearest remaining point within reach of `from`, or -1.
  int64_t nearest(const SparseRepresentation& from, bool halveX) const {
    // Within reach, the halved axis differs by at most twice the reach.
    const double window = 2 * kGyroidChainReach + 1e-4;
    const int x0 = clampBucket(from.x - window), x1 = clampBucket(from.x + window);
    const int y0 = clampBucket(from.y - window), y1 = clampBucket(from.y + window);
    int64_t best = -1;
    float bestDistance = std::numeric_limits<float>::infinity();
    for (int by = y0; by <= y1; ++by) {
      for (int bx = x0; bx <= x1; ++bx) {
        for (uint32_t rank : buckets_[by * kSide + bx]) {
          if (taken_[rank]) continue;
          const float d = gyroidChainDistance(from, *sorted_[rank], halveX);
          if (d < bestDistance || (d == bestDistance && static_cast<int64_t>(rank) < best)) {
            bestDistance = d;
            best = rank;
          }
        }
      }
    }
    return best >= 0 && bestDistance <= kGyroidChainReach ? best : -1;
  }

 private:
  static constexpr int kSide = 32;

  static int clampBucket(double coordinate) {
    return static_cast<int>(std::clamp(std::floor(coordinate * kSide), 0.0, kSide - 1.0));
  }
  static int bucketOf(float x, float y) { return clampBucket(y) * kSide + clampBucket(x); }

  const std::vector<SamplePtr>& sorted_;
  std::vector<bool> taken_;
  std::vector<uint32_t> buckets_[kSide * kSide];
  size_t cursor_ = 0;
};

SamplePtr gyroidMidpoint(const SparseRepresentation& a, const SparseRepresentation& b) {
  auto mid = std::make_shared<SparseRepresentation>();
  mid->x = (a.x + b.x) * 0.5f;
  mid->y = (a.y + b.y) * 0.5f;
  return mid;
}

}  // namespace

bool compareSparseRepresentation(const SamplePtr& a, const SamplePtr& b) {
  if (a->dist != b->dist) return a->dist > b->dist;
  if (a->y != b->y) return a->y > b->y;
  return a->x > b->x;
}

std::vector<SamplePtr> mergeRuns(const std::vector<SamplePtr>& polyline, const CloseTest& close) {
  const size_t m = polyline.size();
  if (m < 3) return polyline;
  std::vector<SamplePtr> out{polyline[0]};
  SamplePtr prev = polyline[1];
  SamplePtr pending;
  for (size_t k = 1; k < m; ++k) {
    const SamplePtr& cur = polyline[k];
    if (close(*prev, *cur)) {
      pending = cur;
      if (k < m - 2) continue;
      out.push_back(gyroidMidpoint(*prev, *cur));
    } else if (pending) {
      out.push_back(gyroidMidpoint(*prev, *pending));
    } else {
      out.push_back(prev);
      if (k == m - 2) out.push_back(cur);
    }
    prev = cur;
    pending.reset();
  }
  out.push_back(polyline[m - 1]);
  return out;
}

Slice::Slice(float z, uint64_t resolution) : z_(z), resolution_(resolution) {}

bool Slice::HeightUsable(float z) { return std::isfinite(kGyroidTwoPi * z); }

bool Slice::execute() {
  if (resolution_ > kMaxResolution || !HeightUsable(z_)) return false;
  try {
    const float step = kGyroidTwoPi / static_cast<float>(resolution_);
    markCrossings(gyroidSamples(resolution_, step, kGyroidTwoPi * z_));
    std::vector<SamplePtr> points = samplePoints();
    std::sort(points.begin(), points.end(), compareSparseRepresentation);
    chain(std::move(points));
    for (auto& polyline : polylines_) {
      polyline = mergeRuns(polyline, [](const SparseRepresentation& a, const SparseRepresentation& b) {
        return a.x == b.x || a.y == b.y;
      });
    }
    for (auto& polyline : polylines_) {
      polyline = mergeRuns(polyline, [step](const SparseRepresentation& a, const SparseRepresentation& b) {
        const float dx = a.x - b.x, dy = a.y - b.y;
        return std::sqrt(dx * dx + dy * dy) <= step;
      });
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Row crossings mark 1, column crossings 2 (3 where both meet). Each row and
// each column wraps around: its first sample is compared with its last.
void Slice::markCrossings(const std::vector<float>& samples) {
  const size_t n = resolution_, side = n + 1;
  marks_.assign(side, std::vector<int32_t>(side, 0));
  int64_t rowCrossings = 0, columnCrossings = 0;
  for (size_t j = 0; j < side; ++j) {
    const float* row = samples.data() + j * side;
    float earlier = row[n];
    for (size_t c = 0; c < side; ++c) {
      if (gyroidCrosses(earlier, row[c])) {
        marks_[j][c] = 1;
        ++rowCrossings;
        ++markCount_;
      }
      earlier = row[c];
    }
  }
  if (n > 0) {
    for (size_t c = 0; c < n; ++c) {
      float earlier = samples[n * side + c];
      for (size_t r = 0; r < n; ++r) {
        const float sample = samples[r * side + c];
        if (gyroidCrosses(earlier, sample)) {
          int32_t& mark = marks_[r][c];
          if (mark == 0) ++markCount_;
          mark = mark != 0 ? 3 : 2;
          ++columnCrossings;
        }
        earlier = sample;
      }
    }
  }
  direction_ = columnCrossings > rowCrossings ? "lr" : "td";
}

std::vector<SamplePtr> Slice::samplePoints() const {
  const float n = static_cast<float>(resolution_), centre = n * 0.5f;
  std::vector<SamplePtr> points;
  points.reserve(static_cast<size_t>(markCount_));
  for (size_t r = 0; r < marks_.size(); ++r) {
    for (size_t c = 0; c < marks_[r].size(); ++c) {
      if (marks_[r][c] == 0) continue;
      auto point = std::make_shared<SparseRepresentation>();
      point->x = static_cast<float>(c) / n;
      point->y = static_cast<float>(r) / n;
      point->val = marks_[r][c];
      point->dist = std::max(std::fabs(static_cast<float>(c) - centre), std::fabs(static_cast<float>(r) - centre));
      points.push_back(std::move(point));
    }
  }
  return points;
}

// Greedy chaining: each polyline starts at the first remaining point and grows
// by the nearest remaining point while one lies within reach.
void Slice::chain(std::vector<SamplePtr> sorted) {
  const bool halveX = direction_ == "lr";
  GyroidChainIndex index(sorted);
  for (int64_t start = index.firstRemaining(); start >= 0; start = index.firstRemaining()) {
    std::vector<SamplePtr> polyline{sorted[start]};
    index.take(static_cast<uint32_t>(start));
    for (int64_t next = index.nearest(*sorted[start], halveX); next >= 0;
         next = index.nearest(*polyline.back(), halveX)) {
      polyline.push_back(sorted[next]);
      index.take(static_cast<uint32_t>(next));
    }
    polylines_.push_back(std::move(polyline));
  }
}

ConnectOpenPolys::ConnectOpenPolys(const std::vector<std::vector<float>>& input, float cell, uint32_t nx, uint32_t ny,
                                   uint32_t /*unused*/, float offsetX, float offsetY)
    : input_(input), cell_(cell), nx_(nx), ny_(ny), offsetX_(offsetX), offsetY_(offsetY) {}

bool ConnectOpenPolys::execute() {
  if (input_.empty()) return connectOpenPolygons();
  const unsigned __int128 lines =
      static_cast<unsigned __int128>(nx_ + uint64_t{1}) * (ny_ + uint64_t{1}) * input_.size();
  if (lines > kMaxLines) return false;
  try {
    polylines_.reserve(static_cast<size_t>(lines));
    for (uint64_t i = 0; i <= nx_; ++i) {
      for (uint64_t j = 0; j <= ny_; ++j) {
        const float cellX = static_cast<float>(i) * cell_, cellY = static_cast<float>(j) * cell_;
        for (const std::vector<float>& unit : input_) {
          auto polyline = std::make_shared<Polyline>();
          polyline->open = true;
          polyline->points.reserve(unit.size() / 2);
          for (size_t k = 0; k + 1 < unit.size(); k += 2) {
            const float x = unit[k] * cell_ + cellX + offsetX_;
            const float y = cellY + unit[k + 1] * cell_ + offsetY_;
            polyline->points.push_back(std::make_shared<Point>(Point{x, y, 0.0}));
          }
          polylines_.push_back(std::move(polyline));
        }
      }
    }
    return connectOpenPolygons();
  } catch (const std::bad_alloc&) {
    return false;
  }
}

namespace {

using Polyline = ConnectOpenPolys::Polyline;

// Plain distance in the plane, z ignored.
bool gyroidEndsMeet(const std::shared_ptr<Point>& a, const std::shared_ptr<Point>& b) {
  const double dx = a->x - b->x, dy = a->y - b->y;
  return std::sqrt(dx * dx + dy * dy) <= ConnectOpenPolys::kJoinTolerance;
}

// Which of the four joins applies to lines A (lower slot) and B, tried in
// this order: 1 A's last meets B's first, 2 A's first meets B's last, 3 both
// firsts meet, 4 both lasts meet; 0 for none.
int gyroidJoinKind(const Polyline& a, const Polyline& b) {
  if (gyroidEndsMeet(a.points.back(), b.points.front())) return 1;
  if (gyroidEndsMeet(a.points.front(), b.points.back())) return 2;
  if (gyroidEndsMeet(a.points.front(), b.points.front())) return 3;
  if (gyroidEndsMeet(a.points.back(), b.points.back())) return 4;
  return 0;
}

// The joinable pairs of slots, kept in slot order, with the line ends
// bucketed on a grid coarser than the tolerance so that the partners of a
// line are found among its ends' neighbouring buckets.
class GyroidJoinPairs {
 public:
  explicit GyroidJoinPairs(std::vector<std::shared_ptr<Polyline>>& slots) : slots_(slots), partners_(slots.size()) {
    for (uint32_t s = 0; s < slots_.size(); ++s) {
      if (joins(s)) addEnds(s);
    }
    for (uint32_t s = 0; s < slots_.size(); ++s) {
      if (joins(s)) findPartners(s, /*laterOnly=*/true);
    }
  }

  bool empty() const { return pairs_.empty(); }
  std::pair<uint32_t, uint32_t> first() const { return *pairs_.begin(); }

  // Forgets a line before it changes or is emptied.
  void remove(uint32_t s) {
    removeEnds(s);
    for (uint32_t partner : partners_[s]) {
      pairs_.erase({std::min(s, partner), std::max(s, partner)});
      auto& back = partners_[partner];
      back.erase(std::find(back.begin(), back.end(), s));
    }
    partners_[s].clear();
  }

  // Registers a line whose ends changed.
  void add(uint32_t s) {
    addEnds(s);
    findPartners(s, /*laterOnly=*/false);
  }

 private:
  static constexpr double kBucket = 0.125;
  using Key = std::pair<int64_t, int64_t>;
  struct KeyHash {
    size_t operator()(const Key& k) const { return std::hash<int64_t>()(k.first * 0x9E3779B97F4A7C15ull ^ k.second); }
  };

  // Only open lines with points take part; a line without points has no ends.
  bool joins(uint32_t s) const { return slots_[s] && slots_[s]->open && !slots_[s]->points.empty(); }

  static bool bucketOf(const Point& p, Key& key) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;  // such an end meets nothing
    const double limit = 4.0e18;
    key = {static_cast<int64_t>(std::clamp(std::floor(p.x / kBucket), -limit, limit)),
           static_cast<int64_t>(std::clamp(std::floor(p.y / kBucket), -limit, limit))};
    return true;
  }

  void forEachEndBucket(uint32_t s, const std::function<void(const Key&)>& visit) const {
    Key key;
    if (bucketOf(*slots_[s]->points.front(), key)) visit(key);
    Key last;
    if (bucketOf(*slots_[s]->points.back(), last) && last != key) visit(last);
  }

  void addEnds(uint32_t s) {
    forEachEndBucket(s, [&](const Key& key) { buckets_[key].push_back(s); });
  }
  void removeEnds(uint32_t s) {
    forEachEndBucket(s, [&](const Key& key) {
      auto& bucket = buckets_[key];
      bucket.erase(std::find(bucket.begin(), bucket.end(), s));
    });
  }

  void findPartners(uint32_t s, bool laterOnly) {
    forEachEndBucket(s, [&](const Key& key) {
      for (int64_t dy = -1; dy <= 1; ++dy) {
        for (int64_t dx = -1; dx <= 1; ++dx) {
          auto found = buckets_.find({key.first + dx, key.second + dy});
          if (found == buckets_.end()) continue;
          for (uint32_t other : found->second) {
            if (other == s || (laterOnly && other < s)) continue;
            const uint32_t a = std::min(s, other), b = std::max(s, other);
            if (gyroidJoinKind(*slots_[a], *slots_[b]) != 0 && pairs_.insert({a, b}).second) {
              partners_[a].push_back(b);
              partners_[b].push_back(a);
            }
          }
        }
      }
    });
  }

  std::vector<std::shared_ptr<Polyline>>& slots_;
  std::set<std::pair<uint32_t, uint32_t>> pairs_;
  std::vector<std::vector<uint32_t>> partners_;
  std::unordered_map<Key, std::vector<uint32_t>, KeyHash> buckets_;
};

void gyroidAppend(Polyline& to, const Polyline& from) {
  to.points.insert(to.points.end(), from.points.begin(), from.points.end());
}

}  // namespace

// Joining the first joinable pair and scanning again from the start is the
// same as always joining the smallest joinable pair of slots: a join only
// changes which pairs involve the two lines it touches.
bool ConnectOpenPolys::connectOpenPolygons() {
  GyroidJoinPairs pairs(polylines_);
  while (!pairs.empty()) {
    const auto [e, h] = pairs.first();
    Polyline& a = *polylines_[e];
    Polyline& b = *polylines_[h];
    const int kind = gyroidJoinKind(a, b);
    pairs.remove(e);
    pairs.remove(h);
    if (kind == 2) {
      gyroidAppend(b, a);
      polylines_[e].reset();
      pairs.add(h);
      continue;
    }
    if (kind == 3) std::reverse(a.points.begin(), a.points.end());
    if (kind == 4) std::reverse(b.points.begin(), b.points.end());
    gyroidAppend(a, b);
    polylines_[h].reset();
    pairs.add(e);
  }
  return true;
}

}  // namespace flatkit::InfillGyroid
