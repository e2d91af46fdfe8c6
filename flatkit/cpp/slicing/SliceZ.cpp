// Contours of a triangle soup at one height: segments, welding, duplicate
// removal and collinear merging, chains, gap joining, nesting.
#include "slicing/SliceZ.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string_view>

namespace flatkit {

namespace {

// A vertex within this distance of the height lies on the plane.
constexpr double kSliceOnPlane = 0.0001;
// Coordinates whose scaled value would leave the 64-bit integers of the keys
// and of the clipping library.
constexpr double kSliceLargestCoordinate = 0x1p63 / kSlicerScale;

bool SliceCoordinatesUsable(const float* triangle) {
  for (int k = 0; k < 9; ++k) {
    // False for NaN too.
    if (!(std::fabs(static_cast<double>(triangle[k])) < kSliceLargestCoordinate)) return false;
  }
  return true;
}

// The smallest float that is not below `bound`.
float SliceFloatAtLeast(double bound) {
  float value = static_cast<float>(bound);
  if (static_cast<double>(value) < bound) value = std::nextafter(value, std::numeric_limits<float>::infinity());
  return value;
}

Point SliceVertex(const float* vertex) { return {vertex[0], vertex[1], vertex[2]}; }

// The end of `line` that is not `at` (by key).
const std::shared_ptr<SlicerPoint>& SliceFarEnd(const SlicerLine& line, const SlicerPoint& at) {
  return line.start->key != at.key ? line.start : line.end;
}

void SliceSortByKey(std::vector<std::shared_ptr<SlicerLine>>& list) {
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a->key < b->key; });
}

// Calls mark(run) for every run of two or more equal keys of a sorted list.
template <class Mark>
void SliceForEachRepeatedKey(std::vector<std::shared_ptr<SlicerLine>>& sorted, Mark&& mark) {
  for (auto first = sorted.begin(); first != sorted.end();) {
    auto last = std::find_if(first, sorted.end(), [&](const auto& line) { return line->key != (*first)->key; });
    if (last - first >= 2) mark(first, last);
    first = last;
  }
}

using SliceChain = std::vector<std::shared_ptr<SlicerPoint>>;

bool SliceIsNeighbour(const SlicerPoint& of, const SlicerPoint* candidate) {
  return std::any_of(of.neighbours.begin(), of.neighbours.end(),
                     [candidate](const auto& neighbour) { return neighbour.lock().get() == candidate; });
}

// The kinds of joining two open chains A (slot i) and B (slot j).
enum class SliceJoin { kAThenB, kAThenReversedB, kReversedAThenB, kBThenA };

SliceChain SliceJoined(SliceChain first, const SliceChain& second, bool reverseFirst, bool reverseSecond) {
  if (reverseFirst) std::reverse(first.begin(), first.end());
  if (reverseSecond) {
    first.insert(first.end(), second.rbegin(), second.rend());
  } else {
    first.insert(first.end(), second.begin(), second.end());
  }
  return first;
}

}  // namespace

bool SliceZ::Compute(const float* values, int64_t count, float atZ) {
  if (count > kSliceMaxFloatCount) throw std::length_error("triangle soup of more than 2^31 - 1 floats");
  if (sliceShells > kSliceMaxShells) throw std::length_error("more than 1000 shells");
  z = atZ;
  // The whole soup is scanned for every layer: a 32-bit test with bounds just
  // outside the on-plane band rejects the triangles entirely above or below
  // the plane without converting or allocating; the exact test runs on the
  // few left near the plane.
  const float rejectAbove = SliceFloatAtLeast(z + kSliceOnPlane);
  const float rejectBelow = -SliceFloatAtLeast(-(z - kSliceOnPlane));
  const auto* bytes = reinterpret_cast<const unsigned char*>(values);
  for (int64_t i = 0; i + 9 <= count; i += 9) {
    float triangle[9];
    std::memcpy(triangle, bytes + i * static_cast<int64_t>(sizeof(float)), sizeof triangle);
    const float lowest = std::min(std::min(triangle[2], triangle[5]), triangle[8]);
    const float highest = std::max(std::max(triangle[2], triangle[5]), triangle[8]);
    if (lowest > rejectAbove || highest < rejectBelow) continue;
    AddTriangleLines(triangle);
  }
  RemoveDuplicateLines();
  SliceConnect();
  SlicePostFDM();
  return true;
}

void SliceZ::AddTriangleLines(const float* triangle) {
  if (!SliceCoordinatesUsable(triangle)) return;
  enum Side { kOn, kAbove, kBelow };
  Side side[3];
  int on = 0, above = 0, below = 0;
  for (int k = 0; k < 3; ++k) {
    const double d = static_cast<double>(triangle[3 * k + 2]) - z;
    side[k] = std::fabs(d) < kSliceOnPlane ? kOn : (d < 0.0 ? kBelow : kAbove);
    on += side[k] == kOn;
    above += side[k] == kAbove;
    below += side[k] == kBelow;
  }
  if (on == 3) return;
  if (on == 2) {
    // The edge between the two vertices on the plane, once per edge shared by
    // a triangle above and one below (by the one above), except at z = 0.
    if (below == 1 && z != 0.0) return;
    const int first = side[0] == kOn ? 0 : 1;
    const int second = side[2] == kOn ? 2 : 1;
    lines.push_back(MakeZLine(SliceVertex(triangle + 3 * first), SliceVertex(triangle + 3 * second), true));
    return;
  }
  if (above == 0 || below == 0) return;
  Point ends[2];
  int n = 0;
  for (int a = 0; a < 3; ++a) {
    if (side[a] != kAbove) continue;
    for (int b = 0; b < 3; ++b) {
      if (side[b] == kBelow) ends[n++] = SliceVertex(triangle + 3 * a).IntersectZ(SliceVertex(triangle + 3 * b), z);
    }
  }
  // With one vertex on the plane the segment runs from the crossing to it.
  for (int k = 0; n < 2 && k < 3; ++k) {
    if (side[k] == kOn) ends[n++] = SliceVertex(triangle + 3 * k);
  }
  lines.push_back(MakeZLine(ends[0], ends[1], false));
}

std::shared_ptr<SlicerLine> SliceZ::MakeZLine(const Point& a, const Point& b, bool inPlane) {
  return std::make_shared<SlicerLine>(GetCachedPoint(a), GetCachedPoint(b), inPlane);
}

std::shared_ptr<SlicerPoint> SliceZ::GetCachedPoint(const Point& point) {
  char text[kSlicerKeyCapacity];
  const std::string_view key(text, WriteSlicerPointKey(point.x, point.y, point.z, text));
  const auto found = pointCache.lower_bound(key);
  if (found != pointCache.end() && found->first == key) return found->second;
  auto cached = std::make_shared<SlicerPoint>(point, std::string(key));
  pointCache.emplace_hint(found, cached->key, cached);
  return cached;
}

void SliceZ::RemoveDuplicateLines() {
  // Segments found more than once are the shared faces of coincident
  // triangles and go, unless they are triangle edges in the plane.
  SliceSortByKey(lines);
  SliceForEachRepeatedKey(lines, [](auto first, auto last) {
    for (auto it = first; it != last; ++it) (*it)->removed = !(*it)->inPlane;
  });

  std::vector<std::shared_ptr<SlicerLine>> kept;
  std::vector<std::shared_ptr<SlicerPoint>> points;  // in order of first appearance
  for (const auto& line : lines) {
    if (line->removed) continue;
    kept.push_back(line);
    for (SlicerPoint* end : {line->start.get(), line->end.get()}) {
      if (end->lines.empty()) points.push_back(end->shared_from_this());
      end->lines.push_back(line);
    }
  }

  // Two collinear segments meeting at a point of no other segment become one;
  // runs collapse progressively in the order of first appearance.
  for (const auto& r : points) {
    if (r->lines.size() != 2) continue;
    const std::shared_ptr<SlicerLine> g = r->lines[0];
    const std::shared_ptr<SlicerLine> c = r->lines[1];
    if (!g->IsCollinear(*c)) continue;
    g->removed = true;
    c->removed = true;
    const std::shared_ptr<SlicerPoint> d = SliceFarEnd(*g, *r);
    const std::shared_ptr<SlicerPoint> e = SliceFarEnd(*c, *r);
    auto merged = std::make_shared<SlicerLine>(d, e, g->inPlane || c->inPlane);
    for (SlicerPoint* point : {r.get(), d.get(), e.get()}) {
      point->RemoveLineFromGroup(g.get());
      point->RemoveLineFromGroup(c.get());
    }
    d->lines.push_back(merged);
    e->lines.push_back(merged);
    kept.push_back(std::move(merged));
  }

  // Of live copies of one segment (in-plane edges of two faces, or a merge
  // that rebuilt an existing segment) the earliest survives when it is an
  // in-plane edge; merged-away segments stay removed.
  SliceSortByKey(kept);
  SliceForEachRepeatedKey(kept, [](auto first, auto last) {
    bool survivorSeen = false;
    for (auto it = first; it != last; ++it) {
      SlicerLine& line = **it;
      if (line.removed) continue;
      line.removed = survivorSeen || !line.inPlane;
      survivorSeen = true;
    }
  });

  lines.clear();
  for (auto& line : kept) {
    if (!line->removed) lines.push_back(std::move(line));
  }
  for (const auto& point : points) point->lines.clear();
}

void SliceZ::SliceConnect() {
  std::vector<std::shared_ptr<SlicerPoint>> points;  // in order of first appearance
  for (const auto& line : lines) {
    const bool startIsNew = line->start->neighbours.empty();
    const bool endIsNew = line->end->neighbours.empty() && line->end != line->start;
    if (startIsNew) points.push_back(line->start);
    if (endIsNew) points.push_back(line->end);
    line->start->neighbours.push_back(line->end);
    line->end->neighbours.push_back(line->start);
  }

  std::vector<SliceChain> open;
  for (const auto& point : points) {
    if (point->visited) continue;
    SliceChain chain;
    FindNextPath(point, chain);
    const size_t n = chain.size();
    if (n >= 3 && SliceIsNeighbour(*chain.front(), chain.back().get())) {
      auto contour = std::make_shared<SlicerPolygon>();
      contour->points.reserve(n);
      for (const auto& p : chain) contour->points.push_back(std::make_shared<SlicerPoint>(p->x, p->y, p->z));
      polygons.push_back(std::move(contour));
    } else if (n >= 2) {
      open.push_back(std::move(chain));
    }
  }
  JoinOpenChains(open);
}

void SliceZ::FindNextPath(const std::shared_ptr<SlicerPoint>& from, std::vector<std::shared_ptr<SlicerPoint>>& chain) {
  std::shared_ptr<SlicerPoint> current = from;
  while (true) {
    current->visited = true;
    chain.push_back(current);
    std::shared_ptr<SlicerPoint> next;
    int unvisited = 0;
    for (const auto& neighbour : current->neighbours) {
      std::shared_ptr<SlicerPoint> candidate = neighbour.lock();
      if (!candidate || candidate->visited) continue;
      if (unvisited++ == 0) next = std::move(candidate);
    }
    // A point where three or more unvisited segments meet ends the walk.
    if (unvisited == 0 || unvisited >= 3) return;
    current = std::move(next);
  }
}

void SliceZ::JoinOpenChains(std::vector<SliceChain>& chains) {
  // Squared 2D distances throughout. The threshold is a 32-bit float, grown
  // after each pass past the smallest gap seen.
  float threshold = 0.05f;
  int budget = 1000;
  std::vector<bool> consumed(chains.size(), false);
  double minGap;
  do {
    minGap = std::numeric_limits<double>::max();
    for (size_t i = 0; i < chains.size(); ++i) {
      while (!consumed[i] && !chains[i].empty()) {
        const SliceChain& a = chains[i];
        double best = a.front()->distToSq2D(*a.back());
        size_t chosen = chains.size();
        SliceJoin kind = SliceJoin::kAThenB;
        for (size_t j = i + 1; j < chains.size(); ++j) {
          if (consumed[j]) continue;
          const SliceChain& b = chains[j];
          const std::pair<double, SliceJoin> tests[] = {{a.back()->distToSq2D(*b.front()), SliceJoin::kAThenB},
                                                        {a.back()->distToSq2D(*b.back()), SliceJoin::kAThenReversedB},
                                                        {a.front()->distToSq2D(*b.front()), SliceJoin::kReversedAThenB},
                                                        {a.front()->distToSq2D(*b.back()), SliceJoin::kBThenA}};
          for (const auto& [gap, join] : tests) {
            minGap = std::min(minGap, gap);
            if (gap < best && gap <= threshold) {
              best = gap;
              chosen = j;
              kind = join;
            }
          }
        }
        if (chosen == chains.size() || !(best < threshold)) break;
        // B then A lands in B's slot and the walk moves on; the other joins
        // stay in slot i, which is tried again.
        const bool intoB = kind == SliceJoin::kBThenA;
        const size_t into = intoB ? chosen : i;
        const size_t from = intoB ? i : chosen;
        chains[into] = intoB ? SliceJoined(std::move(chains[chosen]), chains[i], false, false)
                             : SliceJoined(std::move(chains[i]), chains[chosen], kind == SliceJoin::kReversedAThenB,
                                           kind == SliceJoin::kAThenReversedB);
        chains[from].clear();
        consumed[from] = true;
      }
    }
    const double grown = minGap == std::numeric_limits<double>::max()
                             ? static_cast<double>(threshold) + 0.1
                             : std::max(minGap + 0.01, static_cast<double>(threshold) + 0.1);
    threshold = static_cast<float>(grown);
  } while (threshold != 0.0f && budget > 0 && threshold < 25.0f && (--budget, minGap < 25.0));

  for (size_t i = 0; i < chains.size(); ++i) {
    if (consumed[i] || chains[i].size() <= 2) continue;
    auto contour = std::make_shared<SlicerPolygon>();
    contour->points = std::move(chains[i]);
    polygons.push_back(std::move(contour));
  }
}

void Nest(SlicerPolygons& tops, SlicerPolygons& polygons) {
  std::vector<std::pair<double, std::shared_ptr<SlicerPolygon>>> byArea;
  byArea.reserve(polygons.size());
  for (auto& polygon : polygons) byArea.emplace_back(polygon->NestingArea(), polygon);
  std::stable_sort(byArea.begin(), byArea.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < byArea.size(); ++i) {
    polygons[i] = byArea[i].second;
    polygons[i]->parent.reset();
    polygons[i]->inner.clear();
  }
  for (size_t i = 0; i + 1 < polygons.size(); ++i) {
    for (size_t j = i + 1; j < polygons.size(); ++j) {
      if (polygons[j]->IsInside(*polygons[i])) {
        polygons[j]->AddInner(polygons[i]);
        break;
      }
    }
  }
  for (const auto& polygon : polygons) {
    uint32_t depth = 0;
    for (auto up = polygon->parent.lock(); up; up = up->parent.lock()) ++depth;
    polygon->depth = depth;
    if (depth % 2 == 1) {
      polygon->inner.clear();
    } else {
      tops.push_back(polygon);
    }
  }
}

}  // namespace flatkit
