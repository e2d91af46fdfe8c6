#include "planarcut/Slices.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#include "frame/except.h"
#include "parallel/parallel_for_loop.h"
#include "planarcut/PlaneHeights.h"

namespace volcore {

namespace {

// The corner where the entry half-edge (first side to second side) and the
// exit half-edge (second side to first side) of a crossed triangle start, by
// its three side bits; −1 for a triangle that is not crossed.
constexpr int8_t kSliceEntryCorner[8] = {-1, 2, 0, 2, 1, 1, 0, -1};
constexpr int8_t kSliceExitCorner[8] = {-1, 0, 1, 1, 2, 0, 2, -1};

// Cells per axis of the segment grid.
constexpr int32_t kSliceGridCells = 256;

constexpr float kSliceLargestFloat = std::numeric_limits<float>::max();

constexpr const char* kSliceUncappable =
    "the section has outlines that cross themselves, or cross each other within one cap: it cannot be capped";

// Units in the last place that the rounding of a plane coordinate may reach:
// the transform's products and sums, the frame's own rounding, and a model
// stored in floats whose face was meant to lie in the plane.
constexpr float kSliceRoundingUlps = 8;

// The rounding length of a section of the mesh by the plane: a few units in
// the last place of the largest values the plane coordinates are computed
// from (the mesh's coordinates through its matrix, the matrix's shift and
// the plane's origin), and twice as far as rounding left the plane mesh off
// its plane; 0 when one of them is not finite.
float sliceRoundingLength(const InputMesh& mesh, const SlicePlane& plane) {
  const MOrthoMat4f& m = mesh.transform.matrix;
  const MOrthoMat4f& p = plane.transform.matrix;
  float stretch = 0, shift = 0, origin = 0;
  for (int row = 0; row < 3; ++row) {
    stretch = std::max(stretch, std::fabs(m[row]) + std::fabs(m[4 + row]) + std::fabs(m[8 + row]));
    shift = std::max(shift, std::fabs(m[12 + row]));
    origin = std::max(origin, std::fabs(p[12 + row]));
  }
  const float magnitude = mesh.coordinateMagnitude * stretch + shift + origin;
  const float length = kSliceRoundingUlps * FLT_EPSILON * magnitude + 2 * plane.flatness;
  return std::isfinite(length) ? length : 0.0f;
}

bool sliceIsCrossed(uint8_t code) {
  const int sides = code & FaceCornersOnSecondSide;
  return sides != 0 && sides != FaceCornersOnSecondSide;
}

// The plane height given to a vertex on the plane that lies on the second
// side (SettleVerticesOnPlane).
constexpr float kSliceOnPlaneBelow = -FLT_MIN;

// What the flat regions holding a vertex on the plane say of its side.
constexpr uint8_t kSliceClaimedFirst = 1;
constexpr uint8_t kSliceClaimedSecond = 2;

// The point where half-edge h (from a first-side corner a to a second-side
// corner b, plane heights za ≥ 0 > zb) meets the plane, interpolated from
// the values va and vb of the two ends. A corner on the plane, on either
// side, yields exactly its own value; otherwise the point is stepped off
// from the end nearer the plane, so that one nearer the plane than float
// rounding yields its own value on each of its edges: the cut points around
// such a corner coincide instead of scattering by a rounding step each,
// which would fold the outline there into crossings at rounding scale.
float sliceCutValue(float va, float vb, float za, float zb) {
  if (za == 0) return va;
  if (zb == kSliceOnPlaneBelow) return vb;
  if (za <= -zb) return va + (vb - va) * (za / (za - zb));
  return vb + (va - vb) * (zb / (zb - za));
}

// One section segment at a non-manifold edge, seen from the cut point there:
// the triangle's half-edge on the edge, the angle of the segment's direction
// away from the point, and whether the walk leaves the point along it.
struct SliceArm {
  int32_t halfEdge;
  double angle;
  bool leaving;
};

// Arms within this angle of each other lie along one line up to rounding:
// faces of two bodies touching there.
constexpr double kSliceArmAngleTolerance = 1e-6;

// The direction in which the section runs through crossed triangle t in plane
// coordinates: ẑ × n for the normal n of its corners there, which leads from
// its entry half-edge to its exit half-edge whatever the segment's length.
std::array<double, 2> sliceWalkDirection(const InputMesh& mesh, const std::vector<MVec3f>& planePositions, int32_t t) {
  const MVec3f& a = planePositions[mesh.indices[3 * t]];
  const MVec3f& b = planePositions[mesh.indices[3 * t + 1]];
  const MVec3f& c = planePositions[mesh.indices[3 * t + 2]];
  const double ux = double(b.x) - a.x, uy = double(b.y) - a.y, uz = double(b.z) - a.z;
  const double vx = double(c.x) - a.x, vy = double(c.y) - a.y, vz = double(c.z) - a.z;
  const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz;
  return {-ny, nx};
}

// Pairs the arms met at one cut point and answers the half-edge of the
// leaving arm paired with the arriving arm `arriving` (−1 for none). The
// material of an outline lies to its right, between its arriving arm and its
// leaving arm counter-clockwise: sweeping counter-clockwise from the widest
// gap between arms, each leaving arm closes the latest arriving arm still
// open, so that every outline keeps to its own material and bodies touching
// at the point stay apart. Of arms along one line, leaving ones come first:
// the body whose material ends there closes before the next one opens.
int32_t slicePairedLeavingArm(std::vector<SliceArm> arms, int32_t arriving) {
  constexpr double kTurn = 2 * std::numbers::pi;
  std::sort(arms.begin(), arms.end(), [](const SliceArm& a, const SliceArm& b) { return a.angle < b.angle; });
  const size_t n = arms.size();
  const auto gapAfter = [&](size_t k) {
    return k + 1 < n ? arms[k + 1].angle - arms[k].angle : arms[0].angle + kTurn - arms[k].angle;
  };
  size_t widest = n - 1;
  for (size_t k = 0; k < n; ++k) {
    if (gapAfter(k) > gapAfter(widest)) widest = k;
  }
  std::rotate(arms.begin(), arms.begin() + static_cast<std::ptrdiff_t>((widest + 1) % n), arms.end());
  for (size_t first = 0; first < n;) {
    size_t end = first + 1;
    while (end < n && std::remainder(arms[end].angle - arms[end - 1].angle, kTurn) <= kSliceArmAngleTolerance) ++end;
    std::stable_partition(arms.begin() + static_cast<std::ptrdiff_t>(first),
                          arms.begin() + static_cast<std::ptrdiff_t>(end),
                          [](const SliceArm& arm) { return arm.leaving; });
    first = end;
  }
  std::vector<size_t> open;
  std::vector<uint8_t> paired(n, 0);
  // Twice round, so that a leaving arm also closes an arm opened after it.
  for (size_t step = 0; step < 2 * n; ++step) {
    const size_t k = step % n;
    if (paired[k]) continue;
    if (!arms[k].leaving) {
      if (step < n) open.push_back(k);
    } else if (!open.empty()) {
      const size_t from = open.back();
      open.pop_back();
      paired[from] = paired[k] = 1;
      if (arms[from].halfEdge == arriving) return arms[k].halfEdge;
    }
  }
  return -1;
}

// The height of the line an outline is tested on for being outer or a hole:
// the middle of its box, unless one of its points lies there (an outline
// coming back to a point there would cross the line twice at one place, each
// way once): then the middle of the widest gap between the heights of its
// points.
float sliceTestHeight(const std::vector<SliceVertex>& vertices, const SliceOutline& outline,
                      const MBoundingBox2f& box) {
  const float middle = (box.max.y + box.min.y) * 0.5f;
  const auto first = vertices.begin() + outline.firstVertex, end = vertices.begin() + outline.endVertex;
  if (end - first < 2 || std::none_of(first, end, [&](const SliceVertex& v) { return v.planePoint.y == middle; }))
    return middle;
  std::vector<float> heights;
  for (auto v = first; v != end; ++v) heights.push_back(v->planePoint.y);
  std::sort(heights.begin(), heights.end());
  size_t widest = 0;
  for (size_t k = 1; k + 1 < heights.size(); ++k) {
    if (heights[k + 1] - heights[k] > heights[widest + 1] - heights[widest]) widest = k;
  }
  return (heights[widest] + heights[widest + 1]) * 0.5f;
}

// Calls visit(a, b) for every edge of an outline, from its last vertex to its
// first, then in order.
template <class Visit>
void sliceForEachEdge(const std::vector<SliceVertex>& vertices, const SliceOutline& outline, Visit visit) {
  int32_t previous = outline.endVertex - 1;
  for (int32_t current = outline.firstVertex; current < outline.endVertex; ++current) {
    visit(vertices[previous].planePoint, vertices[current].planePoint);
    previous = current;
  }
}

// Twice the signed area and the length of a closed loop, summed in double.
struct SliceLoopMeasure {
  double twiceArea = 0;
  double length = 0;

  void AddEdge(MVec2f a, MVec2f b) {
    twiceArea += double(a.x) * b.y - double(b.x) * a.y;
    length += std::hypot(double(b.x) - a.x, double(b.y) - a.y);
  }
  // Whether the loop encloses more area than a band of the rounding length
  // along it: a loop running along a path and back encloses none.
  bool EnclosesArea(float roundingLength) const { return std::fabs(twiceArea) > 2 * double(roundingLength) * length; }
};

// Whether p lies within `distance` of the line through a and b (in double:
// |(b − a) × (p − a)| ≤ distance · |b − a|).
bool sliceNearLine(MVec2f p, MVec2f a, MVec2f b, float distance) {
  const double ux = double(b.x) - a.x, uy = double(b.y) - a.y;
  const double vx = double(p.x) - a.x, vy = double(p.y) - a.y;
  return std::fabs(ux * vy - uy * vx) <= distance * std::sqrt(ux * ux + uy * uy);
}

}  // namespace

// A hole candidate while outer outlines are looked for around it.
struct SliceHoleCandidate {
  int32_t outline;
  // The height of its test line and the smallest x at which its own edges
  // cross it (the largest float when none does).
  float midY;
  float firstCrossX;
  // The x of the edge that took the hole (nearest to its left so far).
  float takenX;
  // Whether an outer outline crosses it, or it comes out of the box of one.
  bool crossesOuter = false;
};

namespace {

// Whether an outline's box spans a hole's test line to the left of the
// hole: only then can an edge of it lie to the left of the hole.
bool sliceSpansLeftOf(const MBoundingBox2f& box, const SliceHoleCandidate& hole) {
  return box.min.y < hole.midY && hole.midY <= box.max.y && box.min.x < hole.firstCrossX;
}

// Whether a hole's box overlaps an outer outline's box without lying within
// it: the hole comes out of the outline, crossing it or meeting it at a
// point where it runs across.
bool sliceComesOutOf(const MBoundingBox2f& hole, const MBoundingBox2f& outer) {
  const bool overlaps =
      hole.min.x <= outer.max.x && outer.min.x <= hole.max.x && hole.min.y <= outer.max.y && outer.min.y <= hole.max.y;
  const bool within =
      outer.min.x <= hole.min.x && hole.max.x <= outer.max.x && outer.min.y <= hole.min.y && hole.max.y <= outer.max.y;
  return overlaps && !within;
}

// Where an edge crosses a hole's test line, and whether it runs upward.
struct SliceLineCrossing {
  float x;
  bool upward;
};

// The edge of an outline nearest to the left of a hole's first crossing of
// its test line, when nearer than `nearest` (returned otherwise).
SliceLineCrossing sliceNearestEdgeLeftOf(const std::vector<SliceVertex>& vertices, const SliceOutline& outline,
                                         const SliceHoleCandidate& hole, SliceLineCrossing nearest) {
  sliceForEachEdge(vertices, outline, [&](MVec2f a, MVec2f b) {
    const bool upward = a.y < b.y;
    const bool meets = upward ? (a.y < hole.midY && hole.midY <= b.y) : (b.y < hole.midY && hole.midY <= a.y);
    if (!meets) return;
    const float x = (hole.midY - a.y) * (b.x - a.x) / (b.y - a.y) + a.x;
    if (x < hole.firstCrossX && x > nearest.x) nearest = {x, upward};
  });
  return nearest;
}

// Whether an outline is still kept for a cap.
bool sliceKeepsAnOutline(const std::vector<SliceOutline>& outlines) {
  return std::any_of(outlines.begin(), outlines.end(), [](const SliceOutline& outline) { return outline.group != 0; });
}

}  // namespace

bool SegmentsCross(MVec2f a, MVec2f b, MVec2f p, MVec2f q, float touching) {
  const MVec2f direction = b - a;
  const MVec2f normal{-direction.y, direction.x};
  const float d = normal.Dot(a);
  const float length2 = direction.Dot(direction);
  const float sP = normal.Dot(p);
  const float sQ = normal.Dot(q);
  if ((d > sP && d > sQ) || (d <= sP && d <= sQ)) return false;
  const float u = (d - sP) / (sQ - sP);
  const float w = (sQ - d) / (sQ - sP);
  const MVec2f meeting = q * u + p * w;
  const float s = (meeting - a).Dot(direction);
  if (!(s > 0 && s < length2)) return false;
  if (p == a || p == b || q == a || q == b) return false;
  return touching <= 0 || !(sliceNearLine(p, a, b, touching) || sliceNearLine(q, a, b, touching) ||
                            sliceNearLine(a, p, q, touching) || sliceNearLine(b, p, q, touching));
}

int32_t PairedHalfEdgeAcrossRing(const InputMesh& mesh, const std::vector<MVec3f>& planePositions, int32_t exit) {
  const int32_t* opposite = mesh.topology->oppositeHalfEdges.data();
  const int32_t from = mesh.indices[exit];
  std::vector<SliceArm> arms;
  bool anyLeaving = false;
  const auto addArm = [&](int32_t halfEdge) {
    const int32_t t = halfEdge / 3;
    const bool leaving = mesh.indices[halfEdge] != from;
    const std::array<double, 2> d = sliceWalkDirection(mesh, planePositions, t);
    arms.push_back({halfEdge, leaving ? std::atan2(d[1], d[0]) : std::atan2(-d[1], -d[0]), leaving});
    anyLeaving = anyLeaving || leaving;
  };
  addArm(exit);
  ForEachHalfEdgeAcross(opposite, exit, addArm);
  return anyLeaving ? slicePairedLeavingArm(std::move(arms), exit) : -1;
}

bool PointInsidePolygon(MVec2f p, const MVec2f* polygon, size_t count) {
  bool inside = false;
  for (size_t i = 0; i < count; ++i) {
    const MVec2f& a = polygon[i];
    const MVec2f& b = polygon[(i + 1) % count];
    // Orient the edge upwards; a horizontal edge never counts.
    const MVec2f& low = a.y < b.y ? a : b;
    const MVec2f& high = a.y < b.y ? b : a;
    // The interval is tested on the coordinates themselves: differences
    // rounded in float would let a point just above an edge's top count it.
    if (p.y > low.y && p.y <= high.y && p.x > low.x + (p.y - low.y) * (high.x - low.x) / (high.y - low.y)) {
      inside = !inside;
    }
  }
  return inside;
}

void Slices::Update(const InputMesh& mesh, const SlicePlane& plane, std::vector<MVec3f>& planePositions) {
  if (groups.size() >= 2) return;
  Clear();
  SliceMesh(mesh, plane, planePositions);
  BuildIntersectionGridProxy();
  InvalidateOutlinesOutOfPlane(plane);
  const bool sectionHasOutlines = sliceKeepsAnOutline(outlines);
  if (!DetectHoles() || !CrossingOutlinesCapApart()) {
    Clear();
    throw OperationError(kSliceUncappable);
  }
  lostEveryOutline = sectionHasOutlines && !sliceKeepsAnOutline(outlines);
  BuildGroups();
  CleanUpFacesBitmask();
}

void Slices::Clear() {
  static const SliceGroup s_emptyGroup{0, 0};
  groups.assign(1, s_emptyGroup);
  outlines.clear();
  vertices.clear();
  faceCodes.clear();
  transform.Clear();
  bounds = MBoundingBox2f::s_invalidBoundingBox;
  maxOutlineSize = 0;
  meanSegmentLength2 = 0;
  segmentGrid.Clear();
  crossingOutlines.clear();
  roundingLength = 0;
  lostEveryOutline = false;
}

int32_t Slices::GetVertexCountInGroup(int32_t group) const {
  const SliceGroup& range = groups[group];
  if (range.firstOutline == range.endOutline) return 0;
  return outlines[range.endOutline - 1].endVertex - outlines[range.firstOutline].firstVertex;
}

bool Slices::IsCavityCap(int32_t group) const {
  const SliceGroup& range = groups[group];
  return range.firstOutline != range.endOutline && outlines[range.firstOutline].inward;
}

void Slices::SliceMesh(const InputMesh& mesh, const SlicePlane& plane, std::vector<MVec3f>& planePositions) {
  roundingLength = sliceRoundingLength(mesh, plane);
  const std::vector<int32_t> onPlane = SetPlanePositions(mesh, plane, roundingLength, planePositions);
  const std::vector<int32_t> contacts = SettleVerticesOnPlane(mesh, onPlane, planePositions);
  const int32_t crossedCount = ClassifyFaces(mesh, planePositions);
  transform.Clear();
  vertices.clear();
  vertices.resize(crossedCount);
  ChainOutlines(mesh, planePositions);
  ComputeCutPoints(mesh, planePositions);
  MergeCloseCutPoints();
  DiscardOutlinesWithoutArea();
  DiscardOutlinesAlongContacts(mesh, contacts);
  ComputeStatistics();
}

// The side of the model at its faces lying in the plane: those triangles,
// joined across their edges, form flat regions; a face turned away from the
// plane normal has the model above it and claims the first side for the
// vertices of its region, one facing along the normal the second side (in
// the left-handed plane frame a triangle facing along the normal turns
// clockwise). A region with faces both ways claims both.
void Slices::SettleFlatRegions(const InputMesh& mesh, const std::vector<MVec3f>& planePositions,
                               const std::vector<int32_t>& onPlane, std::vector<uint8_t>& claims) const {
  const MPackedInds& cornerLists = mesh.topology->cornerLists;
  const int32_t* opposite = mesh.topology->oppositeHalfEdges.data();
  const auto inPlane = [&](int32_t t) {
    const int32_t* corners = mesh.indices + 3 * t;
    return planePositions[corners[0]].z == 0 && planePositions[corners[1]].z == 0 && planePositions[corners[2]].z == 0;
  };
  const auto facesAwayFromNormal = [&](int32_t t) {
    const MVec3f& a = planePositions[mesh.indices[3 * t]];
    const MVec3f& b = planePositions[mesh.indices[3 * t + 1]];
    const MVec3f& c = planePositions[mesh.indices[3 * t + 2]];
    return (double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x) > 0;
  };
  std::vector<uint8_t> reached(mesh.triangleCount, 0);
  std::vector<int32_t> region;
  for (const int32_t v : onPlane) {
    const int32_t* corners = cornerLists.Items(v);
    for (int32_t c = 0; c < cornerLists.Count(v); ++c) {
      const int32_t start = corners[c] / 3;
      if (reached[start] || !inPlane(start)) continue;
      reached[start] = 1;
      region.assign(1, start);
      GrowTriangleRegion(opposite, region, reached, [&](int32_t other) { return inPlane(other / 3); });
      uint8_t claim = 0;
      for (const int32_t t : region) claim |= facesAwayFromNormal(t) ? kSliceClaimedFirst : kSliceClaimedSecond;
      for (const int32_t t : region) {
        for (int k = 0; k < 3; ++k) claims[mesh.indices[3 * t + k]] |= claim;
      }
    }
  }
}

// A vertex on the plane lies on the side of the flat regions holding it
// (the first side when they disagree). Elsewhere on the plane (a row of
// vertices, an edge or a vertex touching the plane) it stays on the first
// side when a neighbour of it lies above the plane or none leaves the plane,
// and goes to the second side when the model only goes below around it. So
// no piece of no volume is cut off where the model touches the plane, from
// either side.
std::vector<int32_t> Slices::SettleVerticesOnPlane(const InputMesh& mesh, const std::vector<int32_t>& onPlane,
                                                   std::vector<MVec3f>& planePositions) const {
  std::vector<int32_t> contacts;
  if (onPlane.empty()) return contacts;
  std::vector<uint8_t> claims(planePositions.size(), 0);
  SettleFlatRegions(mesh, planePositions, onPlane, claims);
  const MPackedInds& cornerLists = mesh.topology->cornerLists;
  std::vector<int32_t> below;
  for (const int32_t v : onPlane) {
    if (claims[v] == (kSliceClaimedFirst | kSliceClaimedSecond)) contacts.push_back(v);
    if (claims[v] != 0) {
      if (!(claims[v] & kSliceClaimedFirst)) below.push_back(v);
      continue;
    }
    bool neighbourAbove = false, neighbourBelow = false;
    const int32_t* corners = cornerLists.Items(v);
    for (int32_t c = 0; c < cornerLists.Count(v); ++c) {
      const int32_t* triangle = mesh.indices + 3 * (corners[c] / 3);
      for (int k = 0; k < 3; ++k) {
        neighbourAbove = neighbourAbove || planePositions[triangle[k]].z > 0;
        neighbourBelow = neighbourBelow || planePositions[triangle[k]].z < 0;
      }
    }
    if (neighbourBelow && !neighbourAbove) below.push_back(v);
  }
  for (const int32_t v : below) planePositions[v].z = kSliceOnPlaneBelow;
  return contacts;
}

int32_t Slices::ClassifyFaces(const InputMesh& mesh, const std::vector<MVec3f>& planePositions) {
  faceCodes.assign(mesh.triangleCount, 0);
  std::atomic<int32_t> crossedCount{0};
  parallel_for_loop(
      mesh.triangleCount,
      [&](int begin, int end) {
        int32_t crossed = 0;
        for (int t = begin; t < end; ++t) {
          uint8_t code = 0;
          for (int k = 0; k < 3; ++k) {
            if (planePositions[mesh.indices[3 * t + k]].z < 0) code |= static_cast<uint8_t>(1 << k);
          }
          faceCodes[t] = code;
          crossed += sliceIsCrossed(code) ? 1 : 0;
        }
        crossedCount.fetch_add(crossed, std::memory_order_relaxed);
      },
      true);
  return crossedCount.load();
}

// Walks every section loop once from triangle to triangle through the exit
// half-edges' opposites; at an edge shared by more than two triangles the
// arms of the cut point there are paired (PairedHalfEdgeAcrossRing). A loop that
// meets a border, an inconsistently oriented edge, or an already visited
// triangle is open: its vertices are given back, and its triangles stay
// visited so that no later loop starts or passes there. The closed loops
// become the outlines.
void Slices::ChainOutlines(const InputMesh& mesh, const std::vector<MVec3f>& planePositions) {
  const int32_t* opposite = mesh.topology->oppositeHalfEdges.data();
  std::vector<int32_t> starts;
  starts.reserve(1024);
  starts.push_back(0);
  int32_t counter = 0;
  for (int32_t i = 0; i < static_cast<int32_t>(faceCodes.size()); ++i) {
    if ((faceCodes[i] & FaceCrossedByOutline) || !sliceIsCrossed(faceCodes[i])) continue;
    faceCodes[i] |= FaceCrossedByOutline;
    const int sides = faceCodes[i] & FaceCornersOnSecondSide;
    const int32_t entry = 3 * i + kSliceEntryCorner[sides];
    int32_t exit = 3 * i + kSliceExitCorner[sides];
    vertices[counter].entryHalfEdge = entry;
    vertices[counter].exitHalfEdge = exit;
    ++counter;
    bool closed = false;
    for (;;) {
      int32_t o = opposite[exit];
      if (o < 0 && o != ~exit) o = PairedHalfEdgeAcrossRing(mesh, planePositions, exit);
      if (o == entry) {
        closed = true;
        break;
      }
      if (o < 0) break;
      const int32_t t = o / 3;
      if ((faceCodes[t] & FaceCrossedByOutline) || !sliceIsCrossed(faceCodes[t])) break;
      vertices[counter].entryHalfEdge = o;
      faceCodes[t] |= FaceCrossedByOutline;
      const int nextSides = faceCodes[t] & FaceCornersOnSecondSide;
      // The neighbour must be entered from its first side to its second.
      if (o - 3 * t != kSliceEntryCorner[nextSides]) break;
      exit = 3 * t + kSliceExitCorner[nextSides];
      vertices[counter].exitHalfEdge = exit;
      ++counter;
    }
    if (!closed) {
      counter = starts.back();
    } else if (counter != starts.back()) {
      starts.push_back(counter);
    }
  }
  // Slots past the last closed loop belong to no outline.
  vertices.resize(starts.back());
  outlines.clear();
  outlines.resize(starts.size() - 1);
  for (size_t k = 0; k + 1 < starts.size(); ++k) {
    outlines[k].firstVertex = starts[k];
    outlines[k].endVertex = starts[k + 1];
  }
}

// The cut point of every vertex on its entry half-edge, in model space and in
// plane coordinates. A mesh vertex on the plane yields exactly its own
// position; no two cut points are merged.
void Slices::ComputeCutPoints(const InputMesh& mesh, const std::vector<MVec3f>& planePositions) {
  parallel_for_loop(
      static_cast<unsigned>(vertices.size()),
      [&](int begin, int end) {
        for (int v = begin; v < end; ++v) {
          SliceVertex& vertex = vertices[v];
          const int32_t h = vertex.entryHalfEdge;
          const int32_t base = h - h % 3;
          const int32_t a = mesh.indices[h];
          const int32_t b = mesh.indices[base + (h - base + 1) % 3];
          const MVec3f& pa = planePositions[a];
          const MVec3f& pb = planePositions[b];
          const MVec3f& ma = mesh.Position(a);
          const MVec3f& mb = mesh.Position(b);
          for (int axis = 0; axis < 3; ++axis) vertex.position[axis] = sliceCutValue(ma[axis], mb[axis], pa.z, pb.z);
          vertex.meshVertex = pa.z == 0 ? a : pb.z == kSliceOnPlaneBelow ? b : -1;
          vertex.planePoint = {sliceCutValue(pa.x, pb.x, pa.z, pb.z), sliceCutValue(pa.y, pb.y, pa.z, pb.z)};
        }
      },
      true);
}

void Slices::MergeCloseCutPoints() {
  const double limit2 = double(roundingLength) * roundingLength;
  const auto close = [&](const SliceVertex& a, const SliceVertex& b) {
    const double dx = double(a.planePoint.x) - b.planePoint.x, dy = double(a.planePoint.y) - b.planePoint.y;
    return dx * dx + dy * dy < limit2;
  };
  const auto merge = [](SliceVertex& point, const SliceVertex& into) {
    point.position = into.position;
    point.planePoint = into.planePoint;
    point.meshVertex = into.meshVertex;
  };
  for (const SliceOutline& outline : outlines) {
    int32_t kept = outline.firstVertex;
    for (int32_t v = outline.firstVertex + 1; v < outline.endVertex; ++v) {
      if (close(vertices[v], vertices[kept])) {
        merge(vertices[v], vertices[kept]);
      } else {
        kept = v;
      }
    }
    // The loop closes: points at its end near its first point merge into it.
    for (int32_t v = outline.endVertex - 1;
         v > outline.firstVertex && close(vertices[v], vertices[outline.firstVertex]); --v) {
      merge(vertices[v], vertices[outline.firstVertex]);
    }
  }
}

void Slices::DiscardOutlinesWithoutArea() {
  for (SliceOutline& outline : outlines) {
    if (outline.group == 0) continue;
    SliceLoopMeasure measure;
    sliceForEachEdge(vertices, outline, [&](MVec2f a, MVec2f b) { measure.AddEdge(a, b); });
    if (!measure.EnclosesArea(roundingLength)) outline.group = 0;
  }
}

void Slices::DiscardOutlinesAlongContacts(const InputMesh& mesh, const std::vector<int32_t>& contacts) {
  if (contacts.empty()) return;
  const auto atContact = [&](const SliceVertex& vertex) {
    return std::binary_search(contacts.begin(), contacts.end(), mesh.indices[vertex.entryHalfEdge]);
  };
  for (SliceOutline& outline : outlines) {
    if (outline.group != 0 &&
        std::all_of(vertices.begin() + outline.firstVertex, vertices.begin() + outline.endVertex, atContact))
      outline.group = 0;
  }
}

void Slices::ComputeStatistics() {
  bounds = MBoundingBox2f::s_invalidBoundingBox;
  for (const SliceVertex& vertex : vertices) bounds.Add(vertex.planePoint);
  maxOutlineSize = 0;
  double lengthSum = 0;
  for (const SliceOutline& outline : outlines) {
    maxOutlineSize = std::max(maxOutlineSize, outline.endVertex - outline.firstVertex);
    sliceForEachEdge(vertices, outline, [&](MVec2f a, MVec2f b) {
      const MVec2f d = b - a;
      lengthSum += d.Dot(d);
    });
  }
  meanSegmentLength2 = vertices.empty() ? 0.0f : static_cast<float>(lengthSum / vertices.size());
}

MVec2f Slices::SegmentStart(int64_t segment) const {
  const SliceOutline& outline = outlines[segment / maxOutlineSize];
  return vertices[outline.firstVertex + segment % maxOutlineSize].planePoint;
}

MVec2f Slices::SegmentEnd(int64_t segment) const {
  const SliceOutline& outline = outlines[segment / maxOutlineSize];
  const int32_t size = outline.endVertex - outline.firstVertex;
  return vertices[outline.firstVertex + (segment % maxOutlineSize + 1) % size].planePoint;
}

// Finds the outlines that cross themselves or each other. Outlines of
// overlapping bodies cross each other: each is kept, to be capped on its
// own, and the pair is recorded so that no cap holds both.
void Slices::BuildIntersectionGridProxy() {
  crossingOutlines.clear();
  // The outline whose segments last found this one crossing them: later
  // segments of that outline need not test it again.
  std::vector<int64_t> foundCrossingBy(outlines.size(), -1);
  segmentGrid.Initialize(bounds, kSliceGridCells, static_cast<int32_t>(vertices.size()), meanSegmentLength2);
  std::vector<int64_t> candidates;
  candidates.reserve(4096);
  for (size_t o = 0; o < outlines.size(); ++o) {
    const SliceOutline& outline = outlines[o];
    if (outline.group == 0) continue;
    const int32_t size = outline.endVertex - outline.firstVertex;
    for (int32_t k = 0; k < size; ++k) {
      const MVec2f a = vertices[outline.firstVertex + k].planePoint;
      const MVec2f b = vertices[outline.firstVertex + (k + 1) % size].planePoint;
      candidates.clear();
      segmentGrid.ProcessSegment(static_cast<int64_t>(o) * maxOutlineSize + k, a, b, &candidates);
      for (const int64_t candidate : candidates) {
        const int64_t other = candidate / maxOutlineSize;
        if (foundCrossingBy[other] == static_cast<int64_t>(o)) continue;
        if (SegmentsCross(a, b, SegmentStart(candidate), SegmentEnd(candidate), roundingLength)) {
          foundCrossingBy[other] = static_cast<int64_t>(o);
          crossingOutlines.emplace_back(static_cast<int32_t>(other), static_cast<int32_t>(o));
        }
      }
    }
  }
  std::sort(crossingOutlines.begin(), crossingOutlines.end());
}

bool Slices::OutlinesCross(int32_t a, int32_t b) const {
  const std::pair<int32_t, int32_t> pair{std::min(a, b), std::max(a, b)};
  return std::binary_search(crossingOutlines.begin(), crossingOutlines.end(), pair);
}

void Slices::InvalidateOutlinesOutOfPlane(const SlicePlane& plane) {
  if (plane.outline.empty()) return;
  const MOrthoMat4f& toSection = transform.inverse;
  std::vector<MVec2f> border(plane.outline.size());
  for (size_t i = 0; i < border.size(); ++i) {
    const MVec2f p = plane.outline[i];
    border[i] = {toSection[0] * p.x + toSection[4] * p.y + toSection[12],
                 toSection[1] * p.x + toSection[5] * p.y + toSection[13]};
  }
  std::vector<int64_t> candidates;
  for (size_t i = 0; i < border.size(); ++i) {
    const MVec2f a = border[i];
    const MVec2f b = border[(i + 1) % border.size()];
    candidates.clear();
    segmentGrid.ProcessSegment(-1, a, b, &candidates);
    for (const int64_t candidate : candidates) {
      SliceOutline& outline = outlines[candidate / maxOutlineSize];
      if (outline.group != 0 && SegmentsCross(a, b, SegmentStart(candidate), SegmentEnd(candidate))) outline.group = 0;
    }
  }
  for (SliceOutline& outline : outlines) {
    if (outline.group == 0) continue;
    if (!PointInsidePolygon(vertices[outline.firstVertex].planePoint, border.data(), border.size())) outline.group = 0;
  }
}

// An outline whose leftmost crossing of its own test line (sliceTestHeight)
// runs upward bounds material (the chaining orients outer outlines that
// way); any other is a hole. A hole goes to the innermost outer outline
// around it that does not cross it: of the outer outlines whose nearest edge
// to the left of the hole runs upward, the one whose edge is nearest. A hole
// that no outer outline takes bounds a cap of its own when an outer outline
// crosses it (a cavity across crossing bodies, or coming out of its body),
// and is dropped otherwise; so does a hole lying in another hole's inside
// (CapNestedHolesAlone). False for a hole inside two outer outlines that
// cross each other.
bool Slices::DetectHoles() {
  std::vector<SliceHoleCandidate> holes;
  std::vector<MBoundingBox2f> boxes(outlines.size(), MBoundingBox2f::s_invalidBoundingBox);
  for (size_t i = 0; i < outlines.size(); ++i) {
    SliceOutline& outline = outlines[i];
    if (outline.group == 0) continue;
    for (int32_t v = outline.firstVertex; v < outline.endVertex; ++v) boxes[i].Add(vertices[v].planePoint);
    const float mid = sliceTestHeight(vertices, outline, boxes[i]);
    float firstX = kSliceLargestFloat;
    bool firstUpward = false;
    bool found = false;
    sliceForEachEdge(vertices, outline, [&](MVec2f a, MVec2f b) {
      const bool upward = a.y < mid && mid <= b.y;
      const bool downward = b.y < mid && mid <= a.y;
      if (!upward && !downward) return;
      const float x = (mid - a.y) * (b.x - a.x) / (b.y - a.y) + a.x;
      if (!found || x < firstX) {
        firstX = x;
        firstUpward = upward;
        found = true;
      }
    });
    if (found && firstUpward) {
      outline.outer = static_cast<int32_t>(i);
    } else {
      outline.outer = -1;
      holes.push_back({static_cast<int32_t>(i), mid, firstX, -kSliceLargestFloat});
    }
  }
  if (holes.empty()) return true;
  const bool crossed = !crossingOutlines.empty();
  // (hole, outer outline) for every outer outline around a hole, where
  // outlines cross.
  std::vector<std::pair<int32_t, int32_t>> surrounding;
  for (size_t i = 0; i < outlines.size(); ++i) {
    const SliceOutline& outer = outlines[i];
    if (outer.group == 0 || outer.outer != static_cast<int32_t>(i)) continue;
    for (SliceHoleCandidate& hole : holes) {
      // No outline crossing the hole can take it (another body's, or one
      // the cavity comes out of), nor one whose box it comes out of (it runs
      // across the outline where they meet at a point, which does not count
      // as crossing), nor one that does not span the hole's test line to its
      // left.
      if ((crossed && OutlinesCross(static_cast<int32_t>(i), hole.outline)) ||
          sliceComesOutOf(boxes[hole.outline], boxes[i])) {
        hole.crossesOuter = true;
        continue;
      }
      if (!sliceSpansLeftOf(boxes[i], hole)) continue;
      const SliceLineCrossing nearest = sliceNearestEdgeLeftOf(vertices, outer, hole, {-kSliceLargestFloat, false});
      if (!nearest.upward) continue;
      if (crossed) surrounding.emplace_back(hole.outline, static_cast<int32_t>(i));
      if (nearest.x > hole.takenX) {
        hole.takenX = nearest.x;
        outlines[hole.outline].outer = static_cast<int32_t>(i);
      }
    }
  }
  CapNestedHolesAlone(holes, boxes);
  for (const SliceHoleCandidate& hole : holes) {
    SliceOutline& outline = outlines[hole.outline];
    if (outline.outer >= 0) continue;
    // A cavity crossing the bodies around it, or coming out of its body:
    // its outline bounds its own cap, which takes the cavity out of the
    // section.
    if (hole.crossesOuter) {
      outline.outer = hole.outline;
      outline.inward = true;
    } else {
      outline.group = 0;
    }
  }
  // A hole inside two outer outlines that cross each other lies in two
  // overlapping bodies: which one it belongs to, the section cannot tell.
  return std::none_of(surrounding.begin(), surrounding.end(), [&](const std::pair<int32_t, int32_t>& pair) {
    const int32_t taken = outlines[pair.first].outer;
    return pair.second != taken && OutlinesCross(pair.second, taken);
  });
}

// A hole taken by an outer outline whose nearest edge to its left belongs to
// another hole and runs downward lies in that hole's empty inside, not in
// the material of the outer outline (a cavity reaching across the wall of
// its body): the outer outline's fill, which counts crossings, would fill
// it. It bounds a cap of its own instead.
void Slices::CapNestedHolesAlone(const std::vector<SliceHoleCandidate>& holes,
                                 const std::vector<MBoundingBox2f>& boxes) {
  const bool crossed = !crossingOutlines.empty();
  for (const SliceHoleCandidate& hole : holes) {
    SliceOutline& outline = outlines[hole.outline];
    if (outline.outer < 0) continue;
    // The edge that took it, running upward, unless a hole's edge is nearer.
    SliceLineCrossing nearest{hole.takenX, true};
    for (const SliceHoleCandidate& other : holes) {
      if (other.outline == hole.outline || !sliceSpansLeftOf(boxes[other.outline], hole)) continue;
      if (crossed && OutlinesCross(other.outline, hole.outline)) continue;
      nearest = sliceNearestEdgeLeftOf(vertices, outlines[other.outline], hole, nearest);
    }
    if (!nearest.upward) {
      outline.outer = hole.outline;
      outline.inward = true;
    }
  }
}

bool Slices::CrossingOutlinesCapApart() const {
  return std::none_of(crossingOutlines.begin(), crossingOutlines.end(), [&](const std::pair<int32_t, int32_t>& pair) {
    const SliceOutline& a = outlines[pair.first];
    const SliceOutline& b = outlines[pair.second];
    return a.group != 0 && b.group != 0 && a.outer == b.outer;
  });
}

// Numbers the groups in the order in which their first outline (outer or
// hole) comes, then stores each group's outlines and vertices contiguously:
// its outer outline first, then its holes in their former order.
void Slices::BuildGroups() {
  struct GroupSize {
    int32_t outlines = 0;
    int32_t vertices = 0;
    int32_t outerVertices = 0;
  };
  std::vector<GroupSize> sizes(1);
  for (SliceOutline& outline : outlines) {
    if (outline.group == 0) continue;
    SliceOutline& outer = outlines[outline.outer];
    if (outer.group < 0) {
      outer.group = static_cast<int32_t>(sizes.size());
      sizes.push_back({0, 0, outer.endVertex - outer.firstVertex});
    }
    outline.group = outer.group;
    sizes[outline.group].outlines += 1;
    sizes[outline.group].vertices += outline.endVertex - outline.firstVertex;
  }
  // Where each group's vertices start, and where its next hole and that
  // hole's vertices go.
  groups.assign(sizes.size(), SliceGroup{});
  std::vector<int32_t> firstVertex(sizes.size());
  std::vector<int32_t> nextHole(sizes.size());
  std::vector<int32_t> nextHoleVertex(sizes.size());
  int32_t outlineTotal = 0;
  int32_t vertexTotal = 0;
  for (size_t g = 1; g < sizes.size(); ++g) {
    groups[g] = {outlineTotal, outlineTotal + sizes[g].outlines};
    firstVertex[g] = vertexTotal;
    nextHole[g] = outlineTotal + 1;
    nextHoleVertex[g] = vertexTotal + sizes[g].outerVertices;
    outlineTotal += sizes[g].outlines;
    vertexTotal += sizes[g].vertices;
  }
  std::vector<SliceOutline> grouped(outlineTotal);
  std::vector<SliceVertex> groupedVertices(vertexTotal);
  std::vector<int32_t> outlineMap(outlines.size(), -1);
  for (size_t o = 0; o < outlines.size(); ++o) {
    const SliceOutline& outline = outlines[o];
    const int32_t g = outline.group;
    if (g == 0) continue;
    const int32_t size = outline.endVertex - outline.firstVertex;
    const bool isOuter = outline.outer == static_cast<int32_t>(o);
    const int32_t index = isOuter ? groups[g].firstOutline : nextHole[g]++;
    const int32_t start = isOuter ? firstVertex[g] : std::exchange(nextHoleVertex[g], nextHoleVertex[g] + size);
    std::copy(vertices.begin() + outline.firstVertex, vertices.begin() + outline.endVertex,
              groupedVertices.begin() + start);
    grouped[index] = {start, start + size, groups[g].firstOutline, g, outline.inward};
    outlineMap[o] = index;
  }
  outlines.swap(grouped);
  vertices.swap(groupedVertices);
  segmentGrid.OnUpdateSegmentGroupIndices(outlineMap, maxOutlineSize);
}

void Slices::CleanUpFacesBitmask() {
  parallel_for_loop_no_reminder(
      static_cast<unsigned>(faceCodes.size()),
      [&](int begin, int end) {
        for (int t = begin; t < end; ++t) {
          const uint8_t sides = faceCodes[t] & FaceCornersOnSecondSide;
          faceCodes[t] = static_cast<uint8_t>((sides & 1) ? sides | FaceFirstCornerRepeated : sides);
        }
      },
      true);
  for (const SliceOutline& outline : outlines) {
    if (outline.group == 0) continue;
    for (int32_t v = outline.firstVertex; v < outline.endVertex; ++v) {
      faceCodes[vertices[v].entryHalfEdge / 3] |= FaceCrossedByOutline;
    }
  }
}

}  // namespace volcore
