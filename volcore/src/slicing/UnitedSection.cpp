#include "slicing/UnitedSection.h"

#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <utility>
#include <vector>

#include "math/TPolygon.h"
#include "meshplane/IntersectionMeshPlane.h"
#include "slicing/OrientLayerPolygon.h"

namespace volcore {

namespace {

using ::Tarvo3D::Libraries::Math::Point2D;
using Tarvo3D::LibrariesLEGACY::Math::IntersectionMeshPlane;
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

// Cuts the faces near the plane into directed segments.
class SegmentCutter {
 public:
  SegmentCutter(const kernels::VerticesRef& V, const kernels::FacesRef& F, const Eigen::VectorXi& bodyOfFace,
                const MOrthoMat4f& matrix, const SectionPlane& plane)
      : V_(V),
        F_(F),
        bodyOfFace_(bodyOfFace),
        matrix_(matrix),
        normal_(plane.normal.x, plane.normal.y, plane.normal.z),
        offset_(-normal_.dot(Eigen::Vector3d(plane.point.x, plane.point.y, plane.point.z))),
        mirrors_(matrix.Mirrors()) {}

  void cut(int32_t face, std::vector<Segment>& segments) const {
    std::array<bool, 3> above{};
    int aboveCount = 0;
    for (int k = 0; k < 3; ++k) aboveCount += above[k] = height(F_(face, k)) >= 0;
    if (aboveCount == 0 || aboveCount == 3) return;
    // The corner alone on its side of the plane, and the two edges from it.
    int lone = 0;
    while (above[lone] != (aboveCount == 1)) ++lone;
    const int32_t a = F_(face, lone), b = F_(face, (lone + 1) % 3), c = F_(face, (lone + 2) % 3);
    uint64_t from = edgeKey(a, b), to = edgeKey(c, a);
    XY start = crossing(a, b), end = crossing(c, a);
    // The faces run counter-clockwise seen from outside: with its lone
    // corner above, a face's solid side lies left of the way from edge a-b
    // to edge c-a; below, or mirrored by the placement, right of it.
    if ((aboveCount == 1) == mirrors_) {
      std::swap(from, to);
      std::swap(start, end);
    }
    segments.push_back({from, to, start, bodyOfFace_(face)});
  }

 private:
  double height(int32_t vertex) const { return normal_.dot(V_.row(vertex).cast<double>().transpose()) + offset_; }

  // Where the plane crosses the edge between the vertices, in world X and Y,
  // computed from its lower-numbered end so that both faces of the edge get
  // the same point.
  XY crossing(int32_t a, int32_t b) const {
    const auto [lo, hi] = std::minmax(a, b);
    const double hLo = height(lo), hHi = height(hi);
    const Eigen::Vector3d pLo = V_.row(lo).cast<double>().transpose(), pHi = V_.row(hi).cast<double>().transpose();
    const Eigen::Vector3d p = pLo + (pHi - pLo) * (hLo / (hLo - hHi));
    const MOrthoMat4f& m = matrix_;
    return {m[0] * p.x() + m[4] * p.y() + m[8] * p.z() + m[12], m[1] * p.x() + m[5] * p.y() + m[9] * p.z() + m[13]};
  }

  const kernels::VerticesRef& V_;
  const kernels::FacesRef& F_;
  const Eigen::VectorXi& bodyOfFace_;
  const MOrthoMat4f& matrix_;
  Eigen::Vector3d normal_;
  double offset_;
  bool mirrors_;
};

struct Loop {
  std::vector<XY> points;
  int32_t body;
  double minX, maxX, minY, maxY;
  // Twice the signed area, positive counter-clockwise (Y up).
  double area2;
};

Loop makeLoop(std::vector<XY> points, int32_t body) {
  Loop loop{std::move(points), body, INFINITY, -INFINITY, INFINITY, -INFINITY, 0};
  for (size_t k = 0; k < loop.points.size(); ++k) {
    const XY& p = loop.points[k];
    const XY& q = loop.points[(k + 1) % loop.points.size()];
    loop.minX = std::min(loop.minX, p.x);
    loop.maxX = std::max(loop.maxX, p.x);
    loop.minY = std::min(loop.minY, p.y);
    loop.maxY = std::max(loop.maxY, p.y);
    loop.area2 += p.x * q.y - q.x * p.y;
  }
  return loop;
}

// Chains the segments into closed loops, each segment followed by one that
// starts at its end. A chain that cannot close is dropped.
std::vector<Loop> chainLoops(std::vector<Segment>& segments) {
  std::sort(segments.begin(), segments.end(), [](const Segment& a, const Segment& b) { return a.from < b.from; });
  // The first unused segment of each run of equal starts, kept per run.
  std::vector<size_t> nextUnused(segments.size());
  std::iota(nextUnused.begin(), nextUnused.end(), size_t{0});
  std::vector<bool> used(segments.size(), false);
  const auto takeFrom = [&](uint64_t key) -> size_t {
    const auto run = std::lower_bound(segments.begin(), segments.end(), key,
                                      [](const Segment& s, uint64_t k) { return s.from < k; });
    const auto first = static_cast<size_t>(run - segments.begin());
    size_t k = nextUnused[std::min(first, segments.size() - 1)];
    while (k < segments.size() && segments[k].from == key && used[k]) ++k;
    if (first < segments.size()) nextUnused[first] = k;
    return k < segments.size() && segments[k].from == key ? k : segments.size();
  };
  std::vector<Loop> loops;
  for (size_t first = 0; first < segments.size(); ++first) {
    if (used[first]) continue;
    std::vector<XY> points;
    size_t k = first;
    for (;;) {
      used[k] = true;
      points.push_back(segments[k].start);
      if (segments[k].to == segments[first].from) break;
      k = takeFrom(segments[k].to);
      if (k == segments.size()) break;
    }
    if (k != segments.size() && points.size() >= 3) loops.push_back(makeLoop(std::move(points), segments[first].body));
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

void appendPolygon(std::vector<Point2D> outline, std::vector<std::shared_ptr<Polygon>> holes,
                   CacheSlices::Layer& layer) {
  auto polygon = std::make_shared<Polygon>();
  polygon->outline = std::move(outline);
  polygon->inners = std::move(holes);
  OrientLayerPolygon(*polygon);
  layer.push_back(std::move(polygon));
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
        const bool cavity = roles_.isCavity[loop.body];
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
      appendPolygon(fromClipper(outline->Contour), std::move(holes), layer);
      for (const ClipperLib::PolyNode* hole : outline->Childs) appendOutlines(*hole, layer);
    }
  }

  const std::vector<Loop>& loops_;
  const std::vector<size_t>& group_;
  const BodyRoles& roles_;
  double scale_;
};

}  // namespace

void AppendUnitedSection(const kernels::VerticesRef& V, const kernels::FacesRef& F, const kernels::AABB& tree,
                         const BodyRoles& roles, const MOrthoMat4f& matrix, const SectionPlane& plane,
                         CacheSlices::Layer& layer) {
  static const Eigen::VectorXi noComponents;
  const float d = -plane.normal.Dot(plane.point);
  std::vector<int32_t> faces;
  IntersectionMeshPlane::FacesNearPlane(tree, 0, plane.normal, d, noComponents, -1, faces);
  const SegmentCutter cutter(V, F, roles.bodyOfFace, matrix, plane);
  std::vector<Segment> segments;
  for (const int32_t face : faces) cutter.cut(face, segments);
  const std::vector<Loop> loops = chainLoops(segments);
  for (const std::vector<size_t>& group : groupsOfMeetingLoops(loops)) {
    const Loop& first = loops[group.front()];
    if (group.size() > 1) {
      GroupUnion(loops, group, roles).appendTo(layer);
    } else if (!roles.isCavity[first.body] && first.area2 > 0) {
      std::vector<Point2D> outline;
      outline.reserve(first.points.size());
      for (const XY& p : first.points) outline.emplace_back(p.x, p.y);
      appendPolygon(std::move(outline), {}, layer);
    }
  }
}

}  // namespace volcore
