// A 2D polygon with holes, always held by shared pointer: one closed outline
// (the last point connects back to the first, which is not repeated; no
// orientation is enforced) and the polygons inside it. Layer slicing nests a
// soup of contours into outer polygons with holes; the rasteriser transforms
// and thins them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "math/ContourBoxIndex.h"
#include "math/Point2D.h"

namespace Tarvo3D::Libraries::Math {

template <class TPoint>
class TPolygon {
 public:
  using Ptr = std::shared_ptr<TPolygon>;
  using Soup = std::vector<Ptr>;

  static constexpr size_t kNoContainer = ContourBoxIndex::kNone;

  std::vector<TPoint> outline;
  std::vector<Ptr> inners;

  // Outline points; when recursive, those of the whole tree too.
  uint64_t GetNPoints(bool recursive) const {
    uint64_t count = outline.size();
    if (recursive) {
      for (const Ptr& inner : inners) count += inner->GetNPoints(true);
    }
    return count;
  }

  // Inner polygons; when recursive, plus their own inner polygons (two
  // levels, not deeper).
  uint64_t GetNInners(bool recursive) const {
    uint64_t count = inners.size();
    if (recursive) {
      for (const Ptr& inner : inners) count += inner->GetNInners(false);
    }
    return count;
  }

  // 0 without inner polygons, else 1 + the greatest depth among them.
  uint64_t GetDepth() const {
    uint64_t deepest = 0;
    for (const Ptr& inner : inners) deepest = std::max(deepest, inner->GetDepth() + 1);
    return deepest;
  }

  // raw: the shoelace sum S = sum (x[j] - x[i]) (y[j] + y[i]), twice the
  // signed area, positive for a clockwise outline with y up. Otherwise
  // |S / 2|. Fewer than 3 points give 0.
  double Area(bool raw) const {
    const size_t n = outline.size();
    if (n < 3) return 0.0;
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i) {
      const TPoint& a = outline[i];
      const TPoint& b = outline[(i + 1) % n];
      sum += (b.x() - a.x()) * (b.y() + a.y());
    }
    return raw ? sum : std::fabs(0.5 * sum);
  }

  void ClearInners() {
    for (const Ptr& inner : inners) {
      inner->ClearInners();
      inner->outline.clear();
    }
    inners.clear();
  }

  // Maps every point through fx and fy (on floats), then every inner polygon.
  void Transform(const std::function<float(float)>& fx, const std::function<float(float)>& fy) {
    for (TPoint& point : outline) {
      const float x = fx(static_cast<float>(point.x()));
      const float y = fy(static_cast<float>(point.y()));
      point.Set(x, y);
    }
    for (const Ptr& inner : inners) inner->Transform(fx, fy);
  }

  // Drops outline points that lie within d (on both axes, strictly) of the
  // last kept point, and a closing run of points near both the first and the
  // last kept point; then thins the inner polygons.
  void RemoveClosePoints(double d) {
    if (outline.empty()) return;
    const auto near = [d](const TPoint& a, const TPoint& b) {
      return std::fabs(a.x() - b.x()) < d && std::fabs(a.y() - b.y()) < d;
    };
    std::vector<TPoint> kept{outline.front()};
    const TPoint first = outline.front();
    for (size_t i = 1; i < outline.size(); ++i) {
      const TPoint& point = outline[i];
      const TPoint& last = kept.back();
      if (kept.size() >= 2 && near(point, first)) {
        const bool restNearLast =
            std::all_of(outline.begin() + i + 1, outline.end(), [&](const TPoint& rest) { return near(rest, last); });
        if (restNearLast) break;
      }
      if (!near(point, last)) kept.push_back(point);
    }
    outline = std::move(kept);
    for (const Ptr& inner : inners) inner->RemoveClosePoints(d);
  }

  // Nests a soup of closed contours into outer polygons with holes, in place.
  // The soup is sorted by unsigned area, smallest first; the parent of a
  // polygon is the first larger polygon whose outline contains its first
  // point, and its depth the number of its ancestors. Even depth is solid,
  // odd depth is a hole of its parent. Holes go into their parent's inner
  // polygons; solids inside a hole (depth 2 or more) leave the hole and are
  // appended to the soup as polygons of their own, with their own holes.
  // A nested polygon leaves a null entry behind. Always true.
  static bool MakePolygonsWithHolesFromPolygonsSoup(Soup& soup) {
    if (soup.size() < 2) return true;
    sortByArea(soup);
    const size_t n = soup.size();
    const std::vector<size_t> parents = FirstContainers(soup);
    const std::vector<size_t> depths = depthsOf(parents);
    for (size_t i = 0; i + 1 < n; ++i) {
      if (parents[i] == kNoContainer) continue;
      const Ptr polygon = soup[i];
      if (depths[i] % 2 == 1) {
        // A hole: the solids placed in it so far stand on their own.
        soup.insert(soup.end(), polygon->inners.begin(), polygon->inners.end());
        polygon->inners.clear();
      }
      soup[parents[i]]->inners.push_back(polygon);
      soup[i] = nullptr;
    }
    return true;
  }

  // Whether p lies inside the outline (even-odd) or on one of its edges.
  bool Contains(const TPoint& p) const {
    constexpr double kOnEdge = 2.220446049250313e-16;
    const size_t m = outline.size();
    bool inside = false;
    for (size_t k = 0; k < m; ++k) {
      const TPoint& a = outline[k];
      const TPoint& b = outline[(k + 1) % m];
      const double c = (p.y() - a.y()) * (b.x() - a.x()) - (p.x() - a.x()) * (b.y() - a.y());
      if ((a.y() >= p.y()) != (b.y() >= p.y())) {
        const double dy = b.y() - a.y();
        if ((dy >= 0 && c >= 0) || (dy < 0 && c <= 0)) inside = !inside;
      }
      if (std::fabs(c) <= kOnEdge && std::min(a.x(), b.x()) <= p.x() && p.x() <= std::max(a.x(), b.x()) &&
          std::min(a.y(), b.y()) <= p.y() && p.y() <= std::max(a.y(), b.y())) {
        return true;
      }
    }
    return inside;
  }

  // For each entry of the soup, the first later entry whose outline contains
  // its first point (Contains), or kNoContainer; none for an entry without
  // points. In a soup sorted by area, the smallest larger polygon around it.
  // An index over the outlines' boxes narrows the entries tested to those
  // that may hold the point, which changes no answer.
  static std::vector<size_t> FirstContainers(const Soup& soup) {
    const size_t n = soup.size();
    std::vector<ContourBox> boxes;
    boxes.reserve(n);
    for (const Ptr& polygon : soup) boxes.push_back(polygon->containmentBox());
    const ContourBoxIndex index(std::move(boxes));
    std::vector<size_t> parents(n, kNoContainer);
    for (size_t i = 0; i + 1 < n; ++i) {
      if (soup[i]->outline.empty()) continue;
      const TPoint& p = soup[i]->outline.front();
      parents[i] = index.FirstAfter(i, p.x(), p.y(), [&](size_t j) { return soup[j]->Contains(p); });
    }
    return parents;
  }

  // Appends the SVG lines of one polygon's outline to `out`: a polyline in
  // `colour`, a red marker on every point and a green one on the first, each
  // point passed through `transform` (x and y changed in place). A polygon
  // without points writes nothing.
  static void ConvertToSvgPolyline(std::ostream& out, const Ptr& polygon,
                                   const std::function<void(double&, double&)>& transform, const std::string& colour) {
    if (polygon->outline.empty()) return;
    std::vector<std::pair<double, double>> points;
    points.reserve(polygon->outline.size());
    for (const TPoint& point : polygon->outline) {
      double x = point.x(), y = point.y();
      transform(x, y);
      points.emplace_back(x, y);
    }
    out << "<polyline points=\"";
    for (const auto& [x, y] : points) out << x << ' ' << y << ' ';
    out << "\" stroke=\"" << colour << "\" stroke-width=\"0.4\" fill=\"none\" />\n";
    for (const auto& [x, y] : points) {
      out << "<circle cx=\"" << x << "\" cy=\"" << y << "\" r=\".5\" stroke=\"red\" stroke-width=\"0.3\"/>\n";
    }
    out << "<circle cx=\"" << points.front().first << "\" cy=\"" << points.front().second
        << "\" r=\".5\" stroke=\"green\" fill=\"green\" stroke-width=\"1.\"/>\n";
  }

 private:
  // Smallest unsigned area first. A NaN area (from a NaN coordinate) sorts
  // last, so the comparison stays a strict weak order.
  static void sortByArea(Soup& soup) {
    struct Entry {
      bool nan;
      double area;
      Ptr polygon;
    };
    std::vector<Entry> entries;
    entries.reserve(soup.size());
    for (Ptr& polygon : soup) {
      const double area = polygon->Area(false);
      const bool nan = std::isnan(area);
      entries.push_back({nan, nan ? 0.0 : area, std::move(polygon)});
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.nan != b.nan ? b.nan : a.area < b.area; });
    for (size_t i = 0; i < entries.size(); ++i) soup[i] = std::move(entries[i].polygon);
  }

  // The box outside which Contains accepts no point. In y it is the
  // outline's box: the crossing and on-edge tests compare y alone. Left of
  // the least x every crossing edge counts, even with rounding, and a closed
  // outline crosses a line an even number of times. Right of the greatest x
  // an edge counts only when its c rounds to exactly 0, which needs the
  // point within 4.02 epsilons times the largest |x| of that x, or within
  // 2^-1074 over the edge's height when the products of c underflow: the
  // box is widened by more than twice that. The reasoning needs c free of
  // overflow and of non-numbers, so an outline with a coordinate beyond
  // 1e100 or not finite is unbounded: tested at every point.
  ContourBox containmentBox() const {
    constexpr double kLargest = 1e100;
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    ContourBox box{kInfinity, -kInfinity, kInfinity, -kInfinity, true};
    double leastRise = kInfinity;
    const size_t m = outline.size();
    for (size_t k = 0; k < m; ++k) {
      const TPoint& a = outline[k];
      if (!(std::fabs(a.x()) <= kLargest && std::fabs(a.y()) <= kLargest)) return {0.0, 0.0, 0.0, 0.0, false};
      box.minX = std::min(box.minX, a.x());
      box.maxX = std::max(box.maxX, a.x());
      box.minY = std::min(box.minY, a.y());
      box.maxY = std::max(box.maxY, a.y());
      const double rise = std::fabs(outline[(k + 1) % m].y() - a.y());
      if (rise > 0.0) leastRise = std::min(leastRise, rise);
    }
    if (m > 0) {
      const double largestX = std::max(std::fabs(box.minX), std::fabs(box.maxX));
      box.maxX += 8 * std::numeric_limits<double>::epsilon() * largestX + 0x1p-1070 / leastRise;
    }
    return box;
  }

  // Parents always come later in the soup, so one backward pass suffices.
  static std::vector<size_t> depthsOf(const std::vector<size_t>& parents) {
    std::vector<size_t> depths(parents.size(), 0);
    for (size_t i = parents.size(); i-- > 0;) {
      if (parents[i] != kNoContainer) depths[i] = depths[parents[i]] + 1;
    }
    return depths;
  }
};

}  // namespace Tarvo3D::Libraries::Math
