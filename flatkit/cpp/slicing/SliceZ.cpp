// Contours of a triangle soup at one height: segments, welding, duplicate
// removal and collinear merging, chains, gap joining, nesting.
#include "slicing/SliceZ.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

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

// The way the outline runs past a triangle, ẑ × n for its normal n: with the
// faces wound outward the inside lies on the left.
std::array<double, 2> SliceOutlineDirection(const float* triangle) {
  double e1[3], e2[3];
  for (int k = 0; k < 3; ++k) {
    e1[k] = static_cast<double>(triangle[3 + k]) - triangle[k];
    e2[k] = static_cast<double>(triangle[6 + k]) - triangle[k];
  }
  const double normalX = e1[1] * e2[2] - e1[2] * e2[1];
  const double normalY = e1[2] * e2[0] - e1[0] * e2[2];
  return {-normalY, normalX};
}

// The vector along which the outline runs on `line`; zero when unknown.
std::array<double, 2> SliceAlong(const SlicerLine& line) {
  return {line.orientation * (line.end->x - line.start->x), line.orientation * (line.end->y - line.start->y)};
}

// The end of `line` that is not `at` (by key).
const std::shared_ptr<SlicerPoint>& SliceFarEnd(const SlicerLine& line, const SlicerPoint& at) {
  return line.start->key == at.key ? line.end : line.start;
}

// The first 16 bytes of a segment's key (zeros past its end) as two
// big-endian integers: they order segments as their keys do unless equal.
std::pair<uint64_t, uint64_t> SliceKeyPrefix(const SlicerLine& line) {
  unsigned char bytes[16] = {};
  const std::string_view start = line.start->key.view(), end = line.end->key.view();
  size_t n = std::min(start.size(), sizeof bytes);
  std::memcpy(bytes, start.data(), n);
  if (n < sizeof bytes) bytes[n++] = ';';
  std::memcpy(bytes + n, end.data(), std::min(end.size(), sizeof bytes - n));
  uint64_t high = 0, low = 0;
  for (int k = 0; k < 8; ++k) {
    high = high << 8 | bytes[k];
    low = low << 8 | bytes[8 + k];
  }
  return {high, low};
}

// Sort by key, equal keys in their order: each key's prefix is read once,
// whole keys only where prefixes tie.
void SliceSortByKey(std::vector<std::shared_ptr<SlicerLine>>& list) {
  struct Entry {
    std::pair<uint64_t, uint64_t> prefix;
    uint32_t index;
  };
  std::pmr::vector<Entry> entries(list.size(), SliceArenaBlocks());
  for (size_t k = 0; k < list.size(); ++k) entries[k] = {SliceKeyPrefix(*list[k]), static_cast<uint32_t>(k)};
  std::sort(entries.begin(), entries.end(), [&list](const Entry& a, const Entry& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    const auto order = SlicerLine::CompareKeys(*list[a.index], *list[b.index]);
    return order != 0 ? order < 0 : a.index < b.index;
  });
  std::vector<std::shared_ptr<SlicerLine>> sorted(list.size());
  for (size_t k = 0; k < list.size(); ++k) sorted[k] = std::move(list[entries[k].index]);
  list = std::move(sorted);
}

// Calls mark(run) for every run of two or more equal keys of a sorted list.
template <class Mark>
void SliceForEachRepeatedKey(std::vector<std::shared_ptr<SlicerLine>>& sorted, Mark&& mark) {
  for (auto first = sorted.begin(); first != sorted.end();) {
    auto last = std::find_if(first, sorted.end(), [&](const auto& line) { return !line->SameKey(**first); });
    if (last - first >= 2) mark(first, last);
    first = last;
  }
}

bool SliceIsNeighbour(const SlicerPoint& of, const SlicerPoint* candidate) {
  return std::any_of(of.neighbours.begin(), of.neighbours.end(),
                     [candidate](const auto& neighbour) { return neighbour.lock().get() == candidate; });
}

// The two point objects a segment links in the walk: its own ends, or, where
// three or more segments meet, the copy of that point its pair passes through.
struct SliceLink {
  SlicerPoint* start;
  SlicerPoint* end;
};

// Links the ends of every segment as neighbours; answers the points in order
// of first appearance.
std::vector<SlicerPoint*> SliceLinkNeighbours(const std::vector<SliceLink>& links) {
  std::vector<SlicerPoint*> points;
  for (const auto& [start, end] : links) {
    const auto discover = [&points](SlicerPoint* point) {
      points.push_back(point);
      point->neighbours.reserve(2);
    };
    if (start->neighbours.empty()) discover(start);
    if (end->neighbours.empty() && end != start) discover(end);
    start->neighbours.push_back(end->weak_from_this());
    end->neighbours.push_back(start->weak_from_this());
  }
  return points;
}

// Three or more segments, not counting one that starts and ends here.
bool SliceIsJunction(const SlicerPoint& point) {
  if (point.neighbours.size() < 3) return false;
  const auto others = std::count_if(point.neighbours.begin(), point.neighbours.end(),
                                    [&point](const auto& neighbour) { return neighbour.lock().get() != &point; });
  return others >= 3;
}

// One segment at a junction, seen from the junction.
struct SliceArm {
  size_t line;
  double angle;  // of the direction to the segment's far end
  int role;      // +1: the outline leaves the junction along it; -1: arrives; 0: unknown
};

// Groups the segments of one junction (their indices in `lines`) into the
// pairs the walk passes through: each arriving segment with the leaving one
// met first turning clockwise from it, so that the outline of every region
// keeps to its own inside and regions touching at the point stay apart. The
// segments left over pair with their clockwise neighbour; an odd one stays
// alone, a chain end.
std::vector<std::vector<size_t>> SlicePairArms(std::vector<SliceArm> arms) {
  std::stable_sort(arms.begin(), arms.end(), [](const SliceArm& a, const SliceArm& b) { return a.angle > b.angle; });
  const size_t n = arms.size();
  std::vector<bool> paired(n, false);
  std::vector<std::vector<size_t>> groups;
  std::vector<size_t> arriving;
  // Twice round, so that a leaving segment also pairs with an arriving one
  // across the start of the order.
  for (size_t step = 0; step < 2 * n; ++step) {
    const size_t k = step % n;
    if (paired[k]) continue;
    if (arms[k].role < 0 && step < n) {
      arriving.push_back(k);
    } else if (arms[k].role > 0 && !arriving.empty()) {
      const size_t from = arriving.back();
      arriving.pop_back();
      paired[from] = paired[k] = true;
      groups.push_back({arms[from].line, arms[k].line});
    }
  }
  std::vector<size_t> rest;
  for (size_t k = 0; k < n; ++k) {
    if (!paired[k]) rest.push_back(arms[k].line);
  }
  for (size_t r = 0; r < rest.size(); r += 2) {
    groups.push_back(r + 1 < rest.size() ? std::vector<size_t>{rest[r], rest[r + 1]} : std::vector<size_t>{rest[r]});
  }
  return groups;
}

// The segments at each junction among `points`, in the order of `lines`.
std::unordered_map<const SlicerPoint*, std::vector<SliceArm>> SliceJunctionArms(
    const std::vector<std::shared_ptr<SlicerLine>>& lines, const std::vector<SlicerPoint*>& points) {
  std::unordered_map<const SlicerPoint*, std::vector<SliceArm>> junctions;
  for (const SlicerPoint* point : points) {
    if (SliceIsJunction(*point)) junctions[point];
  }
  if (junctions.empty()) return junctions;
  for (size_t k = 0; k < lines.size(); ++k) {
    const SlicerLine& line = *lines[k];
    if (line.start == line.end) continue;
    for (const SlicerPoint* at : {line.start.get(), line.end.get()}) {
      const auto found = junctions.find(at);
      if (found == junctions.end()) continue;
      const SlicerPoint& far = at == line.start.get() ? *line.end : *line.start;
      const SlicerPoint* head = line.Head();
      const int role = head == nullptr ? 0 : (head == at ? -1 : 1);
      found->second.push_back({k, std::atan2(far.y - at->y, far.x - at->x), role});
    }
  }
  return junctions;
}

// Splits every point where three or more segments meet into one point per
// group of SlicePairArms, the first group keeping the point itself, so that
// the walk goes through it once per pair and keeps every segment. The copies
// (same coordinates and key) go to `copies`. False, with nothing changed,
// when no such point exists; otherwise the neighbours are left empty for
// relinking.
bool SliceSplitJunctions(const std::vector<std::shared_ptr<SlicerLine>>& lines, const std::vector<SlicerPoint*>& points,
                         std::vector<SliceLink>& links, std::vector<std::shared_ptr<SlicerPoint>>& copies) {
  const auto junctions = SliceJunctionArms(lines, points);
  if (junctions.empty()) return false;
  for (SlicerPoint* point : points) {
    const auto found = junctions.find(point);
    if (found == junctions.end()) continue;
    const auto groups = SlicePairArms(found->second);
    for (size_t g = 0; g < groups.size(); ++g) {
      SlicerPoint* through = point;
      if (g > 0) {
        copies.push_back(std::make_shared<SlicerPoint>(*point, point->key));
        through = copies.back().get();
      }
      for (const size_t k : groups[g]) (lines[k]->start.get() == point ? links[k].start : links[k].end) = through;
    }
  }
  for (SlicerPoint* point : points) point->neighbours.clear();
  return true;
}

}  // namespace

bool SliceZ::Compute(const float* values, int64_t count, float atZ) {
  if (count > kSliceMaxFloatCount) throw std::length_error("triangle soup of more than 2^31 - 1 floats");
  if (sliceShells > kSliceMaxShells) throw std::length_error("more than 1000 shells");
  z = atZ;
  // A NaN or a huge distance would reach the clipping library's integer
  // conversion (undefined beyond 64 bits).
  const float multiplier = FirstLayerMultiplier();
  for (const float offset : {shellOffset * multiplier, fillOffset * multiplier, clipOffset}) {
    if (!(std::fabs(offset) <= kSliceMaxOffset)) throw std::domain_error("an offset that is not a usable distance");
  }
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
    // The edge between the two vertices on the plane, given by a triangle
    // above it, and at z = 0 by one below it too (the duplicate removal
    // weighs the copies of one edge by the sides they come from).
    if (below == 1 && z != 0.0) return;
    const int first = side[0] == kOn ? 0 : 1;
    const int second = side[2] == kOn ? 2 : 1;
    auto edge = MakeZLine(SliceVertex(triangle + 3 * first), SliceVertex(triangle + 3 * second), true);
    edge->fromBelow = below == 1;
    AddOrientedLine(std::move(edge), triangle);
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
  AddOrientedLine(MakeZLine(ends[0], ends[1], false), triangle);
}

void SliceZ::AddOrientedLine(std::shared_ptr<SlicerLine> line, const float* triangle) {
  const auto [alongX, alongY] = SliceOutlineDirection(triangle);
  line->Orient(alongX, alongY);
  lines.push_back(std::move(line));
}

std::shared_ptr<SlicerLine> SliceZ::MakeZLine(const Point& a, const Point& b, bool inPlane) {
  return NewInArena<SlicerLine>(GetCachedPoint(a), GetCachedPoint(b), inPlane);
}

std::shared_ptr<SlicerPoint> SliceZ::GetCachedPoint(const Point& point) {
  const SlicerKey key(point.x, point.y, point.z);
  if (const auto found = pointCache.find(&key); found != pointCache.end()) return found->second;
  auto cached = NewInArena<SlicerPoint>(point, key);
  pointCache.emplace(&cached->key, cached);
  return cached;
}

void SliceZ::RemoveDuplicateLines() {
  // Segments found more than once are the shared faces of coincident
  // triangles and go, unless they are triangle edges in the plane. Those stay
  // where triangles on both sides of the plane give them; given twice or more
  // from one side only, the surface touches the plane along the edge (the
  // lowest ring of a torus, coincident faces) and encloses nothing there, so
  // they go too; and they go with a face crossing the plane along them, where
  // a body standing on the plane touches another passing through it.
  SliceSortByKey(lines);
  SliceForEachRepeatedKey(lines, [](auto first, auto last) {
    int fromAbove = 0, fromBelow = 0;
    for (auto it = first; it != last; ++it) {
      if ((*it)->inPlane) ++((*it)->fromBelow ? fromBelow : fromAbove);
    }
    const bool crossed = fromAbove + fromBelow < last - first;
    const bool touching = crossed || (fromAbove + fromBelow >= 2 && (fromAbove == 0 || fromBelow == 0));
    for (auto it = first; it != last; ++it) (*it)->removed = !(*it)->inPlane || touching;
  });

  std::vector<std::shared_ptr<SlicerLine>> kept;
  std::vector<std::shared_ptr<SlicerPoint>> points;  // in order of first appearance
  for (const auto& line : lines) {
    if (line->removed) continue;
    kept.push_back(line);
    for (SlicerPoint* end : {line->start.get(), line->end.get()}) {
      if (end->lines.empty()) {
        points.push_back(end->shared_from_this());
        end->lines.reserve(2);
      }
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
    auto merged = NewInArena<SlicerLine>(d, e, g->inPlane || c->inPlane);
    const auto [alongX, alongY] = SliceAlong(g->orientation != 0 ? *g : *c);
    merged->Orient(alongX, alongY);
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
  // in-plane edge, unless a live copy crosses the plane (bodies touching as
  // above, found once merged); merged-away segments stay removed.
  SliceSortByKey(kept);
  SliceForEachRepeatedKey(kept, [](auto first, auto last) {
    const bool crossed = std::any_of(first, last, [](const auto& line) { return !line->removed && !line->inPlane; });
    bool survivorSeen = false;
    for (auto it = first; it != last; ++it) {
      SlicerLine& line = **it;
      if (line.removed) continue;
      line.removed = survivorSeen || !line.inPlane || crossed;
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
  std::vector<SliceLink> links;
  links.reserve(lines.size());
  for (const auto& line : lines) links.push_back({line->start.get(), line->end.get()});
  std::vector<SlicerPoint*> points = SliceLinkNeighbours(links);
  // The copies of split points live as long as the walks (and the chains).
  std::vector<std::shared_ptr<SlicerPoint>> copies;
  if (SliceSplitJunctions(lines, points, links, copies)) points = SliceLinkNeighbours(links);

  std::vector<SlicerChain> open;
  for (SlicerPoint* point : points) {
    if (point->visited) continue;
    SlicerChain chain;
    FindNextPath(point->shared_from_this(), chain);
    const size_t n = chain.size();
    if (n >= 3 && SliceIsNeighbour(*chain.front(), chain.back().get())) {
      auto contour = std::make_shared<SlicerPolygon>();
      contour->points.reserve(n);
      for (const auto& p : chain) contour->points.push_back(NewInArena<SlicerPoint>(*p, p->key));
      polygons.push_back(std::move(contour));
    } else if (n >= 2) {
      open.push_back(std::move(chain));
    }
  }
  JoinOpenChains(open, polygons);
}

void SliceZ::FindNextPath(const std::shared_ptr<SlicerPoint>& from, SlicerChain& chain) {
  // With junctions split, a point links at most two others besides itself:
  // the walk goes on to the first unvisited neighbour while there is one.
  std::shared_ptr<SlicerPoint> current = from;
  while (current) {
    current->visited = true;
    chain.push_back(current);
    std::shared_ptr<SlicerPoint> next;
    for (const auto& neighbour : current->neighbours) {
      next = neighbour.lock();
      if (next && !next->visited) break;
      next.reset();
    }
    current = std::move(next);
  }
}

}  // namespace flatkit
