// Read-only queries of a built section: which caps hold given points, and
// whether two sections meet or one lies inside the other.
#include <vector>

#include "planarcut/Slices.h"

namespace volcore {

namespace {

// The 2D part of a 4 × 4 frame: x' = m0·x + m4·y + m12, y' = m1·x + m5·y + m13.
MVec2f queryMap2D(const MOrthoMat4f& m, MVec2f p) {
  return {m[0] * p.x + m[4] * p.y + m[12], m[1] * p.x + m[5] * p.y + m[13]};
}

// The frame map from section `from` into section `to`: to's inverse after
// from's matrix, either skipped when it is the identity.
MOrthoMat4f queryFrameMap(const Slices& from, const Slices& to) {
  return Compose(to.transform.inverse, from.transform.matrix);
}

// The plane points of an outline's vertices.
std::vector<MVec2f> queryOutlinePoints(const Slices& slices, const SliceOutline& outline) {
  std::vector<MVec2f> points;
  points.reserve(outline.endVertex - outline.firstVertex);
  for (int32_t v = outline.firstVertex; v < outline.endVertex; ++v) points.push_back(slices.vertices[v].planePoint);
  return points;
}

// The first vertex of every outline of `from` (that has one), mapped by m.
std::vector<MVec2f> queryOutlineStarts(const Slices& from, const MOrthoMat4f& m) {
  std::vector<MVec2f> starts;
  for (const SliceOutline& outline : from.outlines) {
    if (outline.group != 0 && outline.endVertex > outline.firstVertex) {
      starts.push_back(queryMap2D(m, from.vertices[outline.firstVertex].planePoint));
    }
  }
  return starts;
}

bool queryAnyInside(const std::vector<char>& inside) {
  for (const char flag : inside) {
    if (flag) return true;
  }
  return false;
}

}  // namespace

void Slices::TestIfPointsAreInside(std::vector<char>& inside, const std::vector<MVec2f>& points, int32_t firstOutline,
                                   int32_t endOutline) const {
  inside.assign(points.size(), 0);
  if (endOutline < 0) endOutline = static_cast<int32_t>(outlines.size());
  for (int32_t o = firstOutline; o < endOutline; ++o) {
    if (outlines[o].group == 0 || outlines[o].endVertex == outlines[o].firstVertex) continue;
    // The even-odd parity over several outlines is the exclusive or of the
    // parities over each.
    const std::vector<MVec2f> polygon = queryOutlinePoints(*this, outlines[o]);
    for (size_t p = 0; p < points.size(); ++p) {
      if (PointInsidePolygon(points[p], polygon.data(), polygon.size())) inside[p] ^= 1;
    }
  }
}

void Slices::FindUnderlyingCaps(std::vector<int32_t>& caps, const std::vector<MVec2f>& points) const {
  caps.assign(points.size(), 0);
  std::vector<MVec2f> mapped = points;
  if (!IsIdentity(transform.matrix)) {
    for (MVec2f& point : mapped) point = queryMap2D(transform.inverse, point);
  }
  std::vector<char> inside;
  for (size_t g = 1; g < groups.size(); ++g) {
    if (IsCavityCap(static_cast<int32_t>(g))) continue;
    TestIfPointsAreInside(inside, mapped, groups[g].firstOutline, groups[g].endOutline);
    for (size_t p = 0; p < mapped.size(); ++p) {
      if (inside[p]) caps[p] = static_cast<int32_t>(g);
    }
  }
}

int32_t Slices::FindUnderlyingCap(MVec2f point) const {
  std::vector<char> inside;
  const MVec2f mapped = IsIdentity(transform.matrix) ? point : queryMap2D(transform.inverse, point);
  for (size_t g = 1; g < groups.size(); ++g) {
    if (groups[g].firstOutline == groups[g].endOutline || IsCavityCap(static_cast<int32_t>(g))) continue;
    TestIfPointsAreInside(inside, {mapped}, groups[g].firstOutline, groups[g].endOutline);
    if (inside[0]) return static_cast<int32_t>(g);
  }
  return 0;
}

bool Slices::IsCrossedByOutlines(const Slices& other, int32_t firstOutline, int32_t endOutline) const {
  const MOrthoMat4f m = queryFrameMap(other, *this);
  std::vector<int64_t> candidates;
  candidates.reserve(4096);
  // A query with segment −1 only reads the grid.
  auto& grid = const_cast<SegmentGridProxy&>(segmentGrid);
  for (int32_t o = firstOutline; o < endOutline; ++o) {
    const SliceOutline& outline = other.outlines[o];
    if (outline.group == 0 || outline.endVertex == outline.firstVertex) continue;
    MVec2f a = queryMap2D(m, other.vertices[outline.endVertex - 1].planePoint);
    for (int32_t v = outline.firstVertex; v < outline.endVertex; ++v) {
      const MVec2f b = queryMap2D(m, other.vertices[v].planePoint);
      candidates.clear();
      grid.ProcessSegment(-1, a, b, &candidates);
      for (const int64_t candidate : candidates) {
        if (outlines[candidate / maxOutlineSize].group == 0) continue;
        if (SegmentsCross(a, b, SegmentStart(candidate), SegmentEnd(candidate))) return true;
      }
      a = b;
    }
  }
  return false;
}

bool Slices::IsIntersectingOtherSlices(const Slices& other) const {
  return IsCrossedByOutlines(other, 0, static_cast<int32_t>(other.outlines.size()));
}

bool Slices::IsIntersectingCapInOtherSlices(const Slices& other, int32_t group) const {
  return IsCrossedByOutlines(other, other.groups[group].firstOutline, other.groups[group].endOutline);
}

bool Slices::IsDisjointFromOtherSlices(const Slices& other) const {
  std::vector<char> inside;
  other.TestIfPointsAreInside(inside, queryOutlineStarts(*this, queryFrameMap(*this, other)), 0, -1);
  if (queryAnyInside(inside)) return false;
  TestIfPointsAreInside(inside, queryOutlineStarts(other, queryFrameMap(other, *this)), 0, -1);
  if (queryAnyInside(inside)) return false;
  return !IsIntersectingOtherSlices(other);
}

}  // namespace volcore
