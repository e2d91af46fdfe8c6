#include "slicing/UnitedSection.h"

#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numeric>
#include <utility>
#include <vector>

#include "math/TPolygon.h"
#include "meshplane/IntersectionMeshPlane.h"
#include "slicing/NestedSection.h"
#include "slicing/OrientLayerPolygon.h"

namespace volcore {

namespace {

using ::Tarvo3D::Libraries::Math::Point2D;
using Tarvo3D::LibrariesLEGACY::Math::IntersectionMeshPlane;
using Tarvo3D::LibrariesLEGACY::Math::IntersectionOnFace;
using Polygon = CacheSlices::Polygon;

struct XY {
  double x, y;
};

// One directed segment of the section: from the crossing of one cut edge to
// that of another, each edge named by its two vertex numbers.
struct Segment {
  uint64_t from, to;
  XY start;
  int32_t body;
};

uint64_t edgeKey(int32_t a, int32_t b) {
  const auto [lo, hi] = std::minmax(a, b);
  return (static_cast<uint64_t>(static_cast<uint32_t>(lo)) << 32) | static_cast<uint32_t>(hi);
}

// Cuts the faces of closed bodies near the plane into directed segments.
class SegmentCutter {
 public:
  SegmentCutter(const kernels::VerticesRef& V, const kernels::FacesRef& F, const BodyRoles& roles,
                const MOrthoMat4f& matrix, const SectionPlane& plane)
      : V_(V),
        F_(F),
        roles_(roles),
        matrix_(matrix),
        normal_(plane.normal.x, plane.normal.y, plane.normal.z),
        offset_(-normal_.dot(Eigen::Vector3d(plane.point.x, plane.point.y, plane.point.z))),
        mirrors_(matrix.Mirrors()) {}

  void cut(int32_t face, std::vector<Segment>& segments) const {
    std::array<double, 3> heights{};
    int aboveCount = 0;
    for (int k = 0; k < 3; ++k) {
      heights[k] = height(F_(face, k));
      aboveCount += heights[k] >= 0;
    }
    if (aboveCount == 0 || aboveCount == 3) return;
    // The corner alone on its side of the plane, and the two edges from it.
    int lone = 0;
    while ((heights[lone] >= 0) != (aboveCount == 1)) ++lone;
    const int next = (lone + 1) % 3, last = (lone + 2) % 3;
    const int32_t a = F_(face, lone), b = F_(face, next), c = F_(face, last);
    uint64_t from = edgeKey(a, b), to = edgeKey(c, a);
    XY start = crossing({a, heights[lone]}, {b, heights[next]});
    XY end = crossing({c, heights[last]}, {a, heights[lone]});
    // The faces run counter-clockwise seen from outside: with its lone
    // corner above, a face's solid side lies left of the way from edge a-b
    // to edge c-a; below, or mirrored by the placement, right of it. A solid
    // saved inside out has its solid side behind its faces.
    const int32_t body = roles_.bodyOfFace(face);
    if ((aboveCount == 1) == (mirrors_ != (roles_.role[body] == BodyRole::kInsideOut))) {
      std::swap(from, to);
      std::swap(start, end);
    }
    segments.push_back({from, to, start, body});
  }

 private:
  double height(int32_t vertex) const { return normal_.dot(V_.row(vertex).cast<double>().transpose()) + offset_; }

  struct Corner {
    int32_t vertex;
    double height;
  };

  // Where the plane crosses the edge between the corners, in world X and Y,
  // computed from its lower-numbered end so that both faces of the edge get
  // the same point.
  XY crossing(Corner a, Corner b) const {
    const auto [lo, hi] = a.vertex < b.vertex ? std::pair(a, b) : std::pair(b, a);
    const Eigen::Vector3d pLo = V_.row(lo.vertex).cast<double>().transpose();
    const Eigen::Vector3d pHi = V_.row(hi.vertex).cast<double>().transpose();
    const Eigen::Vector3d p = pLo + (pHi - pLo) * (lo.height / (lo.height - hi.height));
    const MOrthoMat4f& m = matrix_;
    return {m[0] * p.x() + m[4] * p.y() + m[8] * p.z() + m[12], m[1] * p.x() + m[5] * p.y() + m[9] * p.z() + m[13]};
  }

  const kernels::VerticesRef& V_;
  const kernels::FacesRef& F_;
  const BodyRoles& roles_;
  const MOrthoMat4f& matrix_;
  Eigen::Vector3d normal_;
  double offset_;
  bool mirrors_;
};

struct Loop {
  std::vector<XY> points;
  int32_t body;
  double minX, maxX, minY, maxY;
};

Loop makeLoop(const std::vector<XY>& points, int32_t body) {
  Loop loop{points, body, INFINITY, -INFINITY, INFINITY, -INFINITY};
  for (const XY& p : loop.points) {
    loop.minX = std::min(loop.minX, p.x);
    loop.maxX = std::max(loop.maxX, p.x);
    loop.minY = std::min(loop.minY, p.y);
    loop.maxY = std::max(loop.maxY, p.y);
  }
  return loop;
}

// The segments by the cut edge they start from: an open-addressing table of
// edge keys, each with the list of its segments not yet taken.
class SegmentStarts {
 public:
  explicit SegmentStarts(const std::vector<Segment>& segments)
      : capacity_(std::bit_ceil(2 * segments.size() + 2)),
        keys_(capacity_, kNoKey),
        heads_(capacity_, kNone),
        nextWithSameStart_(segments.size(), kNone) {
    for (size_t k = segments.size(); k-- > 0;) {
      const size_t slot = slotOf(segments[k].from);
      keys_[slot] = segments[k].from;
      nextWithSameStart_[k] = heads_[slot];
      heads_[slot] = static_cast<int32_t>(k);
    }
  }

  // A segment starting from the edge that no one took yet, or kNone.
  int32_t take(uint64_t key, const std::vector<bool>& taken) {
    int32_t& head = heads_[slotOf(key)];
    while (head != kNone && taken[head]) head = nextWithSameStart_[head];
    return head;
  }

  static constexpr int32_t kNone = -1;

 private:
  // No edge has this key: vertex numbers stay below 2^31.
  static constexpr uint64_t kNoKey = ~uint64_t{0};

  size_t slotOf(uint64_t key) const {
    size_t slot = static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 20) & (capacity_ - 1);
    while (keys_[slot] != kNoKey && keys_[slot] != key) slot = (slot + 1) & (capacity_ - 1);
    return slot;
  }

  size_t capacity_;
  std::vector<uint64_t> keys_;
  std::vector<int32_t> heads_;
  std::vector<int32_t> nextWithSameStart_;
};

// Chains the segments into closed loops, each segment followed by one that
// starts at its end. A chain that cannot close is dropped, and so is a loop
// with a point that is not finite (a placement holding one).
std::vector<Loop> chainLoops(const std::vector<Segment>& segments) {
  SegmentStarts starts(segments);
  std::vector<bool> taken(segments.size(), false);
  std::vector<Loop> loops;
  std::vector<XY> points;
  for (size_t first = 0; first < segments.size(); ++first) {
    if (taken[first]) continue;
    points.clear();
    auto k = static_cast<int32_t>(first);
    for (;;) {
      taken[k] = true;
      points.push_back(segments[k].start);
      if (segments[k].to == segments[first].from) break;
      k = starts.take(segments[k].to, taken);
      if (k == SegmentStarts::kNone) break;
    }
    const bool finite =
        std::all_of(points.begin(), points.end(), [](const XY& p) { return std::isfinite(p.x) && std::isfinite(p.y); });
    if (k != SegmentStarts::kNone && points.size() >= 3 && finite)
      loops.push_back(makeLoop(points, segments[first].body));
  }
  return loops;
}

// Groups the loops whose boxes meet, directly or through others: each group
// as its loop numbers, groups in the order of their leftmost loops.
std::vector<std::vector<size_t>> groupsOfMeetingLoops(const std::vector<Loop>& loops) {
  std::vector<size_t> order(loops.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return loops[a].minX < loops[b].minX; });
  std::vector<size_t> parent(loops.size());
  std::iota(parent.begin(), parent.end(), size_t{0});
  const auto root = [&](size_t k) {
    while (parent[k] != k) k = parent[k] = parent[parent[k]];
    return k;
  };
  for (size_t i = 0; i < order.size(); ++i) {
    const Loop& a = loops[order[i]];
    for (size_t j = i + 1; j < order.size() && loops[order[j]].minX <= a.maxX; ++j) {
      const Loop& b = loops[order[j]];
      if (b.minY <= a.maxY && a.minY <= b.maxY) parent[root(order[j])] = root(order[i]);
    }
  }
  std::vector<std::vector<size_t>> groups;
  std::vector<size_t> groupOfRoot(loops.size(), SIZE_MAX);
  for (const size_t k : order) {
    size_t& group = groupOfRoot[root(k)];
    if (group == SIZE_MAX) {
      group = groups.size();
      groups.emplace_back();
    }
    groups[group].push_back(k);
  }
  return groups;
}

// Unites one group of meeting loops with Clipper, level by level.
class GroupUnion {
 public:
  GroupUnion(const std::vector<Loop>& loops, const std::vector<size_t>& group, const BodyRoles& roles)
      : loops_(loops), group_(group), roles_(roles), scale_(scaleFor(loops, group)) {}

  void appendTo(CacheSlices::Layer& layer) const {
    std::vector<int32_t> levels;
    for (const size_t k : group_) levels.push_back(roles_.level[loops_[k].body]);
    std::sort(levels.begin(), levels.end());
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
    ClipperLib::Paths material;
    ClipperLib::PolyTree tree;
    for (size_t i = 0; i < levels.size(); ++i) {
      ClipperLib::Clipper clipper;
      clipper.AddPaths(material, ClipperLib::ptSubject, true);
      bool cavities = false;
      for (const size_t k : group_) {
        const Loop& loop = loops_[k];
        if (roles_.level[loop.body] != levels[i]) continue;
        const bool cavity = roles_.role[loop.body] == BodyRole::kCavity;
        cavities |= cavity;
        clipper.AddPath(toClipper(loop), cavity ? ClipperLib::ptClip : ClipperLib::ptSubject, true);
      }
      const ClipperLib::ClipType operation = cavities ? ClipperLib::ctDifference : ClipperLib::ctUnion;
      if (i + 1 < levels.size()) {
        clipper.Execute(operation, material, ClipperLib::pftPositive, ClipperLib::pftNegative);
      } else {
        clipper.Execute(operation, tree, ClipperLib::pftPositive, ClipperLib::pftNegative);
      }
    }
    appendOutlines(tree, layer);
  }

 private:
  // The power of two that takes the group's largest coordinate closest to
  // Clipper's range of exact 64-bit arithmetic without passing it.
  static double scaleFor(const std::vector<Loop>& loops, const std::vector<size_t>& group) {
    double largest = 0;
    for (const size_t k : group) {
      const Loop& loop = loops[k];
      largest =
          std::max({largest, std::fabs(loop.minX), std::fabs(loop.maxX), std::fabs(loop.minY), std::fabs(loop.maxY)});
    }
    constexpr int kFinestExponent = 40;
    if (!(largest > 0)) return std::ldexp(1.0, kFinestExponent);
    const int exponent = static_cast<int>(std::floor(std::log2(static_cast<double>(ClipperLib::loRange) / largest)));
    return std::ldexp(1.0, std::min(exponent, kFinestExponent));
  }

  ClipperLib::Path toClipper(const Loop& loop) const {
    ClipperLib::Path path;
    path.reserve(loop.points.size());
    for (const XY& p : loop.points) path.emplace_back(std::llround(p.x * scale_), std::llround(p.y * scale_));
    return path;
  }

  std::vector<Point2D> fromClipper(const ClipperLib::Path& path) const {
    std::vector<Point2D> points;
    points.reserve(path.size());
    for (const ClipperLib::IntPoint& p : path)
      points.emplace_back(static_cast<double>(p.X) / scale_, static_cast<double>(p.Y) / scale_);
    return points;
  }

  // Each outline below `node` with its holes; the outlines inside a hole
  // become polygons of their own.
  void appendOutlines(const ClipperLib::PolyNode& node, CacheSlices::Layer& layer) const {
    for (const ClipperLib::PolyNode* outline : node.Childs) {
      std::vector<std::shared_ptr<Polygon>> holes;
      for (const ClipperLib::PolyNode* hole : outline->Childs) {
        holes.push_back(std::make_shared<Polygon>());
        holes.back()->outline = fromClipper(hole->Contour);
      }
      auto polygon = std::make_shared<Polygon>();
      polygon->outline = fromClipper(outline->Contour);
      polygon->inners = std::move(holes);
      OrientLayerPolygon(*polygon);
      layer.push_back(std::move(polygon));
      for (const ClipperLib::PolyNode* hole : outline->Childs) appendOutlines(*hole, layer);
    }
  }

  const std::vector<Loop>& loops_;
  const std::vector<size_t>& group_;
  const BodyRoles& roles_;
  double scale_;
};

// Whether the group holds a cavity, several levels or a body whose own
// outlines may cross: nesting alone would not give its material.
bool needsUnion(const std::vector<Loop>& loops, const std::vector<size_t>& group, const BodyRoles& roles) {
  const int32_t level = roles.level[loops[group.front()].body];
  return std::any_of(group.begin(), group.end(), [&](size_t k) {
    const int32_t body = loops[k].body;
    return roles.role[body] == BodyRole::kCavity || roles.isTangled[body] || roles.level[body] != level;
  });
}

// The loops of each body of the group nested by containment into polygons
// with holes, body after body.
void appendNestedByBody(const std::vector<Loop>& loops, std::vector<size_t> group, CacheSlices::Layer& layer) {
  std::stable_sort(group.begin(), group.end(), [&](size_t a, size_t b) { return loops[a].body < loops[b].body; });
  for (size_t first = 0; first < group.size();) {
    size_t end = first;
    Polygon::Soup soup;
    for (; end < group.size() && loops[group[end]].body == loops[group[first]].body; ++end) {
      auto polygon = std::make_shared<Polygon>();
      for (const XY& p : loops[group[end]].points) polygon->outline.emplace_back(p.x, p.y);
      soup.push_back(std::move(polygon));
    }
    AppendNestedPolygons(soup, layer);
    first = end;
  }
}

}  // namespace

void AppendUnitedSection(const kernels::VerticesRef& V, const kernels::FacesRef& F, const kernels::AABB& tree,
                         const BodyRoles& roles, const MOrthoMat4f& matrix, const SectionPlane& plane,
                         CacheSlices::Layer& layer) {
  static const Eigen::VectorXi noComponents;
  const float d = -plane.normal.Dot(plane.point);
  std::vector<int32_t> faces;
  IntersectionMeshPlane::FacesNearPlane(tree, 0, plane.normal, d, noComponents, -1, faces);
  const SegmentCutter cutter(V, F, roles, matrix, plane);
  std::vector<Segment> segments;
  for (const int32_t face : faces)
    if (roles.role[roles.bodyOfFace(face)] != BodyRole::kOpen) cutter.cut(face, segments);
  const std::vector<Loop> loops = chainLoops(segments);
  for (const std::vector<size_t>& group : groupsOfMeetingLoops(loops)) {
    if (needsUnion(loops, group, roles)) {
      GroupUnion(loops, group, roles).appendTo(layer);
    } else {
      appendNestedByBody(loops, group, layer);
    }
  }
  for (const LoneBody& body : roles.loneBodies) {
    std::vector<IntersectionOnFace> records;
    IntersectionMeshPlane::Execute(body.V, body.F, body.tree, noComponents, plane.point, plane.normal, false, records);
    AppendNestedSection(records, matrix, layer);
  }
}

}  // namespace volcore
