// Tracing of a hole's section outline into the working mesh. The tracing
// works in hole space (the workHole's inverse: X and Y the section plane, Z
// the height along the axis) and walks across triangles through the opposite
// half-edge list alone. Where the section crosses an edge the edge is split,
// where a section corner falls inside a triangle the triangle is split, so
// that the outline becomes a closed loop of mesh edges. Nothing here undoes
// anything: DoHole restores a failed attempt from the backups.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "hollowing/HolesAlgo.h"

namespace volcore {

namespace {

// Outlines reserve this many vertices up front.
constexpr size_t kSlicingOutlineReserve = 8192;
// Turns around one vertex that EndSlicing takes before it lists the vertices
// it meets, and the most it takes after that.
constexpr int32_t kSlicingFreeTurns = 32;
constexpr size_t kSlicingListedTurns = 1024;

// A point where the ray of StartSlicing crosses a mesh edge: working and hole
// space, its parameter along the ray and the half-edge of the crossed edge.
struct SlicingCrossing {
  MVec3f position;
  MVec3f local;
  float along = 0;
  // Two edges that meet the ray's line at their common vertex cross it at
  // one parameter. The line is taken as moved a hair to the negative side,
  // where CrossesRayLine counts a vertex on the line; the crossing then moves
  // along the ray by `drift` per unit of that move, which orders such ties.
  float drift = 0;
  int32_t halfEdge = -1;
};

// The ray from the hole axis towards section corner P0, in hole XY.
struct SlicingRay {
  MVec2f direction;
  MVec2f normal;

  float Side(const MVec3f& local) const { return normal.x * local.x + normal.y * local.y; }
  float Along(const MVec3f& local) const { return direction.x * local.x + direction.y * local.y; }
};

MVec3f slicingLerp(const MVec3f& a, float wa, const MVec3f& b, float wb, float sum) {
  return (a * wa + b * wb) * (1.0f / sum);
}

// Section corner k at radii r0, r1.
MVec2f slicingCorner(const std::vector<MVec2f>& section, size_t k, float r0, float r1) {
  const MVec2f& unit = section[k % section.size()];
  return {r0 * unit.x, r1 * unit.y};
}

float slicingDot2(const MVec3f& a, const MVec3f& b) { return a.x * b.x + a.y * b.y; }

// A point whose distance to an edge's line is below this part of the edge's
// length lies on the edge.
constexpr float kSlicingOnEdge = 1e-6f;

// Reading the working mesh in hole space.
struct SlicingView {
  const HolesAlgo& holes;

  int32_t VertexOf(int32_t corner) const { return holes.triangles[corner]; }
  MVec3f Local(int32_t vertex) const { return holes.workHole.inverse.Apply(holes.vertices[vertex]); }
  bool IsLive(int32_t corner) const { return holes.triangles[3 * (corner / 3)] >= 0; }

  HolesAlgo::WorkCorner Corner(int32_t corner) const {
    const int32_t vertex = VertexOf(corner);
    return {holes.vertices[vertex], 0, Local(vertex), vertex, corner};
  }

  // Where the ray's line crosses the edge of half-edge e (its ends on
  // different sides).
  SlicingCrossing Crossing(const SlicingRay& ray, int32_t e) const {
    const int32_t a = VertexOf(e), b = VertexOf(HolesAlgo::Next(e));
    const MVec3f la = Local(a), lb = Local(b);
    const float sa = ray.Side(la), sb = ray.Side(lb);
    SlicingCrossing crossing;
    crossing.position = slicingLerp(holes.vertices[a], sb, holes.vertices[b], -sa, sb - sa);
    crossing.local = slicingLerp(la, sb, lb, -sa, sb - sa);
    crossing.along = ray.Along(crossing.local);
    crossing.drift = (ray.Along(lb) - ray.Along(la)) / (sa - sb);
    crossing.halfEdge = e;
    return crossing;
  }

  bool CrossesRayLine(const SlicingRay& ray, int32_t e) const {
    return (ray.Side(Local(VertexOf(e))) < 0) != (ray.Side(Local(VertexOf(HolesAlgo::Next(e)))) < 0);
  }
};

// The fan search of StartSlicing: around the vertex of corner h, the first
// triangle (seen from the hole's side: K > 0 on the front, K < 0 on the back)
// one of whose edges the ray crosses on the side of its parameter that the
// triangle's facing asks for; of its edges the one with the largest
// parameter is taken. When the axis passes through that vertex, only the
// edge across from it counts: the two edges that meet there are crossed at
// the vertex itself, on either side of the ray by rounding.
bool slicingFanSearch(const SlicingView& view, const SlicingRay& ray, int32_t h, bool front, bool atVertex,
                      int32_t steps, SlicingCrossing& taken) {
  const int32_t start = h;
  for (int32_t step = 0; step < steps; ++step) {
    const MVec3f A = view.Local(view.VertexOf(h));
    const MVec3f B = view.Local(view.VertexOf(HolesAlgo::Next(h)));
    const MVec3f C = view.Local(view.VertexOf(HolesAlgo::Prev(h)));
    float K = (B.x - A.x) * (C.y - A.y) - (B.y - A.y) * (C.x - A.x);
    if (!front) K = -K;
    if (K != 0) {
      float best = std::numeric_limits<float>::lowest();
      bool found = false;
      for (const int32_t e : {HolesAlgo::Prev(h), h, HolesAlgo::Next(h)}) {
        if ((atVertex && e != HolesAlgo::Next(h)) || !view.CrossesRayLine(ray, e)) continue;
        const SlicingCrossing crossing = view.Crossing(ray, e);
        const bool later = crossing.along > best || (found && crossing.along == best && crossing.drift > taken.drift);
        if ((crossing.along < 0) == (K < 0) && later) {
          best = crossing.along;
          taken = crossing;
          found = true;
        }
      }
      if (found) return true;
    }
    const int32_t o = view.holes.Opposite(h);
    if (o < 0 || !view.IsLive(o)) return false;
    h = HolesAlgo::Next(o);
    if (h == start) return false;
  }
  return false;
}

// Where the hole axis meets the hit's triangle seen along it, in hole space:
// the corner it passes through, or the half-edge whose edge it passes
// through, or else the corner the resolved hit names.
struct SlicingAxisPlace {
  int32_t corner = -1;
  bool atVertex = false;
};

// The hit was found on the meshes in input space, and its triangle is read
// here in hole space: the two readings differ by rounding, which grows with
// the magnitude of the coordinates. An axis within this part of that
// magnitude of a corner or of an edge passes through it.
constexpr double kSlicingAxisOnMesh = 32 * static_cast<double>(std::numeric_limits<float>::epsilon());

SlicingAxisPlace slicingLocateAxis(const SlicingView& view, int32_t resolved) {
  const int32_t triangle = resolved / 3;
  const MOrthoMat4f& frame = view.holes.workHole.frame;
  double magnitude = std::max({std::fabs(frame[12]), std::fabs(frame[13]), std::fabs(frame[14])});
  std::array<std::array<double, 2>, 3> at{};
  for (int k = 0; k < 3; ++k) {
    const int32_t vertex = view.VertexOf(3 * triangle + k);
    const MVec3f& p = view.holes.vertices[vertex];
    magnitude = std::max({magnitude, std::fabs(static_cast<double>(p.x)), std::fabs(static_cast<double>(p.y)),
                          std::fabs(static_cast<double>(p.z))});
    const MVec3f local = view.Local(vertex);
    at[k] = {local.x, local.y};
  }
  const double tolerance = kSlicingAxisOnMesh * magnitude;
  SlicingAxisPlace place{resolved, false};
  double nearest = tolerance * tolerance;
  for (int k = 0; k < 3; ++k) {
    const double distance = at[k][0] * at[k][0] + at[k][1] * at[k][1];
    if (distance > nearest) continue;
    nearest = distance;
    place = {3 * triangle + k, true};
  }
  if (place.atVertex) return place;
  nearest = tolerance;
  for (int k = 0; k < 3; ++k) {
    const std::array<double, 2>&a = at[k], &b = at[(k + 1) % 3];
    const double ex = b[0] - a[0], ey = b[1] - a[1];
    const double length = std::sqrt(ex * ex + ey * ey);
    if (!(length > 0)) continue;
    const double along = -(a[0] * ex + a[1] * ey) / (length * length);
    const double distance = std::fabs(a[0] * ey - a[1] * ex) / length;
    if (along < 0 || along > 1 || distance > nearest) continue;
    nearest = distance;
    place.corner = 3 * triangle + k;
  }
  return place;
}

// The half-edge of the triangle of e whose edge holds the point (hole
// space, seen along the axis), or -1 when the point lies inside.
int32_t slicingEdgeHolding(const SlicingView& view, int32_t e, const MVec3f& point) {
  for (const int32_t h : {e, HolesAlgo::Next(e), HolesAlgo::Prev(e)}) {
    const MVec3f a = view.Local(view.VertexOf(h)), b = view.Local(view.VertexOf(HolesAlgo::Next(h)));
    const MVec3f side = b - a, offset = point - a;
    const float lengthSquared = slicingDot2(side, side);
    const float across = side.x * offset.y - side.y * offset.x;
    const float along = slicingDot2(side, offset);
    if (std::fabs(across) <= kSlicingOnEdge * lengthSquared && along >= 0 && along <= lengthSquared) return h;
  }
  return -1;
}

// The radial walk of StartSlicing: from the taken crossing across the
// triangles the ray passes until the crossing's parameter reaches |d|^2;
// `previous` receives the crossing before the last one.
bool slicingRadialWalk(const SlicingView& view, const SlicingRay& ray, float reach,
                       const HolesAlgo::HolesOptions& options, SlicingCrossing& crossing, SlicingCrossing& previous) {
  const int32_t historySize = options.walkHistorySize > 0 ? options.walkHistorySize : 1;
  std::vector<int32_t> history(historySize, 0);
  const int32_t startEdge = crossing.halfEdge;
  for (int32_t i = 0; reach > std::fabs(crossing.along); ++i) {
    const int32_t o = view.holes.Opposite(crossing.halfEdge);
    if (o < 0 || !view.IsLive(o)) return false;
    const int32_t exit = view.CrossesRayLine(ray, HolesAlgo::Next(o)) ? HolesAlgo::Next(o) : HolesAlgo::Prev(o);
    previous = crossing;
    crossing = view.Crossing(ray, exit);
    if (exit == startEdge) return false;
    if (i > options.cycleCheckSteps) {
      if (i > options.maxStartSteps) return false;
      const int32_t listed = i < historySize ? i : historySize;
      for (int32_t k = 0; k < listed; ++k) {
        if (history[k] == exit) return false;
      }
    }
    history[i % historySize] = exit;
  }
  return true;
}

// Whether the loop holds a vertex at every section corner, as a walk around
// the section does. A crossing snapped onto the corner the walk started from
// can close the loop there at once, around next to nothing.
bool slicingPassesEveryCorner(const std::vector<HolesAlgo::SliceVertex>& loop, size_t cornerCount) {
  std::vector<bool> passed(cornerCount, false);
  size_t count = 0;
  for (const HolesAlgo::SliceVertex& vertex : loop) {
    const float position = vertex.position;
    if (position != std::floor(position) || !(position >= 0) || position >= static_cast<float>(cornerCount)) continue;
    const auto corner = static_cast<size_t>(position);
    if (passed[corner]) continue;
    passed[corner] = true;
    ++count;
  }
  return count == cornerCount;
}

// Drops the detours of the loop: the vertices between two visits of one
// vertex a. The walk makes them where it turns at a section corner that a
// crossing next to it was snapped onto: it runs along a mesh edge and
// straight back (a spike), or around the few pieces between the corner and
// the snapped crossing. A loop through a twice is no border of one disk: the
// cut would leave a slit or a pinch, which the tube then closes with
// triangles on both sides of one edge. One visit of a stays, with the side
// that leaves the second; the first vertex of the loop, where the walk began
// and ends, stays whichever visit it is. Of the two arcs between the visits,
// the shorter goes (the one before the first vertex only when that vertex is
// a).
bool slicingDropFirstDetour(std::vector<HolesAlgo::SliceVertex>& loop) {
  const auto at = [&loop](size_t k) { return loop.begin() + static_cast<std::ptrdiff_t>(k); };
  std::unordered_map<int32_t, size_t> firstVisit;
  for (size_t k = 0; k < loop.size(); ++k) {
    const auto [visit, first] = firstVisit.try_emplace(loop[k].vertex, k);
    if (first) continue;
    const size_t i = visit->second;
    if (i == 0 && 2 * k > loop.size()) {
      loop.erase(at(k), loop.end());
    } else {
      loop[i].direction = loop[k].direction;
      loop.erase(at(i + 1), at(k + 1));
    }
    return true;
  }
  return false;
}

void slicingDropDetours(std::vector<HolesAlgo::SliceVertex>& loop) {
  while (slicingDropFirstDetour(loop)) {
  }
}

}  // namespace

bool HolesAlgo::Slice(HoleCap& cap, const HitInfo& hit, float r0, float r1, bool front) {
  cap.isFront = front;
  if (!Slice(cap.outline, hit, r0, r1, front, true)) return false;
  if (plug == nullptr) return true;
  // A plug outline of no size (a clearance reaching a shrunk radius) would
  // be traced turned inside out: the attempt fails instead.
  const float plugR0 = r0 - options.plugClearance, plugR1 = r1 - options.plugClearance;
  if (!(plugR0 > 0 && plugR1 > 0)) return false;
  if (!Slice(cap.plugOutline, hit, plugR0, plugR1, front, false)) return false;
  // Splits made while tracing the plug outline may have moved half-edges of
  // the hole outline to new corners.
  return UpdateHalfEdges(cap.outline);
}

bool HolesAlgo::Slice(HoleOutline& outline, const HitInfo& hit, float r0, float r1, bool front, bool outer) {
  const int32_t start = StartSlicing(outline, hit, r0, r1, front, outer);
  if (start < 0) return false;
  const int32_t closing = ContinueSlicing(outline, r0, r1, start);
  if (closing < 0) return false;
  slicingDropDetours(outline.sliceVertices);
  if (!slicingPassesEveryCorner(outline.sliceVertices, workHole.section.size())) return false;
  return EndSlicing(outline, r0, r1, closing);
}

// Places the first outline vertex where the ray from the hit towards section
// corner P0 meets the section: a fan search around the hit finds the first
// crossing, a radial walk follows the ray to P0, which is then inserted by a
// split (or found on a vertex). Returns the half-edge leaving it, or -1.
int32_t HolesAlgo::StartSlicing(HoleOutline& outline, const HitInfo& hit, float r0, float r1, bool front, bool outer) {
  outline.sliceVertices.clear();
  if (outline.sliceVertices.capacity() < kSlicingOutlineReserve) outline.sliceVertices.reserve(kSlicingOutlineReserve);
  outline.isFront = front;
  outline.isOuter = outer;
  if (workHole.section.empty()) return -1;

  HitInfo start = hit;
  if (!DispatchHit(start)) return -1;
  ResolveHit(start);
  const MVec3f hitPoint{start.u, start.v, start.t};

  const MVec2f d = slicingCorner(workHole.section, 0, r0, r1);
  const SlicingRay ray{d, {-d.y, d.x}};
  const float reach = d.Dot(d);
  if (!(reach > 0) || !std::isfinite(reach) || options.maxWalkSteps <= 0) return -1;

  const SlicingView view{*this};
  SlicingCrossing crossing;
  const SlicingAxisPlace axisPlace = slicingLocateAxis(view, start.index);
  if (!slicingFanSearch(view, ray, axisPlace.corner, front, axisPlace.atVertex, options.maxWalkSteps, crossing))
    return -1;
  SlicingCrossing previous{hitPoint, workHole.inverse.Apply(hitPoint), 0, -1};
  if (!slicingRadialWalk(view, ray, reach, options, crossing, previous)) return -1;
  if (crossing.along < 0) return -1;

  const int32_t E = crossing.halfEdge;
  int32_t vertex = -1;
  int32_t leaving = Next(E);
  if (crossing.along > reach) {
    // P0 lies in the triangle of E, between the last two crossings: inside
    // it, or on one of its edges when the ray runs along mesh edges.
    const MVec3f p = slicingLerp(previous.position, crossing.along - reach, crossing.position, reach - previous.along,
                                 crossing.along - previous.along);
    const int32_t edge = slicingEdgeHolding(view, E, workHole.inverse.Apply(p));
    if (edge < 0) {
      vertex = SplitTriangle(E, p);
    } else {
      vertex = SplitNextHalfEdge(edge, p);
      if (vertex < 0) return -1;
      leaving = Next(edge);
    }
  } else if (ray.Side(view.Local(view.VertexOf(E))) == 0) {
    vertex = view.VertexOf(E);
    leaving = E;
  } else if (ray.Side(view.Local(view.VertexOf(Next(E)))) == 0) {
    vertex = view.VertexOf(Next(E));
  } else {
    vertex = SplitNextHalfEdge(E, crossing.position);
    if (vertex < 0) return -1;
  }
  outline.sliceVertices.push_back({vertex, 0, view.Local(vertex).z});
  return leaving;
}

namespace {

// The state of ContinueSlicing's walk along the section polygon.
struct SlicingWalk {
  std::vector<MVec2f> corners;
  // Current section corner, and whether the walk runs towards higher ones.
  int32_t t = 0;
  bool forward = true;
  // Side t - 1 (P(t-1) to Pt) and side t (Pt to P(t+1)).
  HolesAlgo::Segment2fIntersector before;
  HolesAlgo::Segment2fIntersector after;

  int32_t Count() const { return static_cast<int32_t>(corners.size()); }
  int32_t Wrap(int32_t k) const { return ((k % Count()) + Count()) % Count(); }
  const MVec2f& Corner(int32_t k) const { return corners[Wrap(k)]; }

  void Advance() {
    t = Wrap(t + 1);
    before = after;
    after.Initialize(Corner(t), Corner(t + 1), false);
  }
  void Retreat() {
    t = Wrap(t - 1);
    after = before;
    before.Initialize(Corner(t - 1), Corner(t), false);
  }
};

float slicingLineDistance(const HolesAlgo::Segment2fIntersector& side, const MVec3f& local) {
  return side.normal.x * local.x + side.normal.y * local.y - side.offset;
}

// Where the walk puts its next outline vertex, from the table of
// ContinueSlicing: at the crossing itself, or at a section corner between the
// current point and the crossing (at parameter cornerValue).
struct SlicingStep {
  bool atCorner = false;
  float cornerValue = 0;
  float position = 0;
  int32_t direction = 0;
  float value = 0;
  // +1: the walk moves on to the next section corner, -1 to the previous.
  int32_t sideChange = 0;
};

// A crossing this close to a section corner is taken as the corner, so that
// no outline edge is left too short for the walk to turn around its ends,
// and a corner that lies on the edge crossed splits that edge instead of
// cutting a sliver beside it. Within the side the crossing stays on the
// polygon, so the tolerance is a part of the side's squared length (0.1 % of
// the side); beyond the side's end it moves the vertex off the polygon, so it
// is a rounding error only (a part of the section's larger radius).
constexpr float kSlicingSnapWithinSide = 1e-3f;
constexpr float kSlicingSnapBeyondSide = 3e-5f;

// lambda moved to an end of the side's range [low, high] when it is that
// close to it.
float slicingSnapToCorner(float lambda, float low, float high, float radius) {
  const float D = high - low;
  const bool withinSide = lambda >= low && lambda <= high;
  const float tolerance = withinSide ? kSlicingSnapWithinSide * D : kSlicingSnapBeyondSide * radius * std::sqrt(D);
  for (const float end : {low, high}) {
    if (std::fabs(lambda - end) <= tolerance) return end;
  }
  return lambda;
}

SlicingStep slicingForwardStep(float lambda, float D, int32_t t, int32_t n, int32_t turning) {
  if (lambda > 0 && lambda < D) return {false, 0, t + lambda / D, turning, lambda, 0};
  if (lambda == D) return {false, 0, static_cast<float>((t + 1) % n), 1, 0, 1};
  if (lambda > D) return {true, D, static_cast<float>((t + 1) % n), 1, 0, 1};
  if (lambda < 0) return {true, 0, static_cast<float>(t), -1, 0, 0};
  return {false, 0, static_cast<float>(t), turning, 0, 0};
}

SlicingStep slicingBackwardStep(float lambda, float D, int32_t t, int32_t n, int32_t turning) {
  if (lambda > 0) return {true, 0, static_cast<float>(t), 1, 0, 0};
  if (lambda == -D) return {false, 0, static_cast<float>((t - 1 + n) % n), -1, 0, -1};
  if (lambda < -D) return {true, -D, static_cast<float>((t - 1 + n) % n), -1, 0, -1};
  if (lambda < 0) {
    float position = t + lambda / D;
    if (position < 0) position += n;
    return {false, 0, position, turning, lambda, 0};
  }
  return {false, 0, static_cast<float>(t), turning, 0, 0};
}

}  // namespace

// Walks the whole section polygon from the first outline vertex back to it,
// inserting a vertex wherever the section crosses an edge or has a corner.
// Returns the half-edge leaving the first vertex, or -1.
int32_t HolesAlgo::ContinueSlicing(HoleOutline& outline, float r0, float r1, int32_t halfEdge) {
  std::vector<SliceVertex>& loop = outline.sliceVertices;
  if (loop.empty() || workHole.section.empty() || options.maxWalkSteps <= 0) return -1;
  SlicingWalk walk;
  for (size_t k = 0; k < workHole.section.size(); ++k)
    walk.corners.push_back(slicingCorner(workHole.section, k, r0, r1));
  for (int32_t k = 0; k < walk.Count(); ++k) {
    const MVec2f side = walk.Corner(k + 1) - walk.Corner(k);
    const float lengthSquared = side.Dot(side);
    if (!(lengthSquared > 0) || !std::isfinite(lengthSquared)) return -1;
  }
  walk.before.Initialize(walk.Corner(-1), walk.Corner(0), false);
  walk.after.Initialize(walk.Corner(0), walk.Corner(1), false);

  const float radius = std::max(std::fabs(r0), std::fabs(r1));
  const SlicingView view{*this};
  const int32_t first = loop.front().vertex;
  WorkTriangle w;
  w.corners[1] = view.Corner(halfEdge);
  w.corners[0] = view.Corner(Prev(halfEdge));
  int32_t stop = halfEdge;
  int32_t budget = options.maxWalkSteps;

  // Appends the vertex at corner next(h) of the current triangle (where every
  // split leaves it) and makes it the current one.
  const auto appendVertex = [&](int32_t vertex, float position, float value) {
    const int32_t h = w.corners[1].halfEdge;
    loop.push_back({vertex, position, view.Local(vertex).z});
    w.corners[2] = {vertices[vertex], value, view.Local(vertex), vertex, Next(h)};
    w.RotateLeft();
    stop = w.corners[1].halfEdge;
    budget = options.maxWalkSteps;
  };

  while (true) {
    if (loop.size() > static_cast<size_t>(options.maxOutlineVertices)) return -1;
    const int32_t h = w.corners[1].halfEdge;
    if (triangles[3 * (h / 3)] < 0) return -1;
    w.corners[2] = view.Corner(Next(h));
    WorkCorner &c0 = w.corners[0], &c1 = w.corners[1], &c2 = w.corners[2];
    const float orient =
        (c2.local.x - c1.local.x) * (c0.local.y - c1.local.y) - (c2.local.y - c1.local.y) * (c0.local.x - c1.local.x);
    bool turn = true;
    if (orient == 0) {
      // Seen edge-on: the outline steps along the axis to the point of the
      // edge from corner 2 to corner 0 over the current vertex.
      const MVec3f across = c2.local - c0.local;
      const float d0 = slicingDot2(c0.local - c1.local, across);
      const float d2 = slicingDot2(c2.local - c1.local, across);
      if (c1.value == 0 && walk.t == 0 && c2.vertex == first) {
        loop.back().direction = 0;
        w.RotateLeft();
        return w.corners[1].halfEdge;
      }
      const bool backAtFirst = c1.value == 0 && walk.t == 0 && c0.vertex == first;
      if (!backAtFirst && d0 != 0 && (d2 == 0 || (d0 < 0) != (d2 < 0))) {
        int32_t vertex = c2.vertex;
        if (d2 != 0) {
          vertex = SplitOppositeHalfEdge(h, slicingLerp(c0.position, d2, c2.position, -d0, d2 - d0));
          if (vertex < 0) return -1;
        }
        loop.back().direction = 0;
        appendVertex(vertex, loop.back().position, c1.value);
      }
    } else {
      if (c1.value == 0) walk.forward = orient >= 0;
      const Segment2fIntersector& side = walk.forward ? walk.after : walk.before;
      c0.value = slicingLineDistance(side, c0.local);
      c2.value = slicingLineDistance(side, c2.local);
      const int32_t target =
          walk.Wrap(orient >= 0 ? (walk.forward ? walk.t + 1 : walk.t) : (walk.forward ? walk.t : walk.t - 1));
      const int32_t turning = orient >= 0 ? 1 : -1;
      if (target == 0 && c2.vertex == first) {
        loop.back().direction = turning;
        w.RotateLeft();
        return w.corners[1].halfEdge;
      }
      const bool backAtFirst = target == 0 && c0.vertex == first;
      const float s0 = c0.value, s2 = c2.value;
      // Only a crossing inside the edge or at corner 2 is ever taken.
      if (!backAtFirst && (s2 == 0 || (s0 != 0 && (s0 < 0) != (s2 < 0)))) {
        WorkCorner crossing = c2;
        crossing.vertex = s2 == 0 ? c2.vertex : -1;
        if (s2 != 0) {
          crossing.position = slicingLerp(c0.position, s2, c2.position, -s0, s2 - s0);
          crossing.local = slicingLerp(c0.local, s2, c2.local, -s0, s2 - s0);
        }
        const MVec2f offset{crossing.local.x - walk.Corner(walk.t).x, crossing.local.y - walk.Corner(walk.t).y};
        float lambda = offset.Dot(side.direction);
        if ((orient < 0) == (lambda - c1.value < 0)) {
          const float D = side.lengthSquared;
          if (snapCrossingsToCorners) {
            lambda =
                walk.forward ? slicingSnapToCorner(lambda, 0, D, radius) : slicingSnapToCorner(lambda, -D, 0, radius);
          }
          const SlicingStep step = walk.forward ? slicingForwardStep(lambda, D, walk.t, walk.Count(), turning)
                                                : slicingBackwardStep(lambda, D, walk.t, walk.Count(), turning);
          int32_t vertex = crossing.vertex;
          if (step.atCorner) {
            crossing.value = lambda;
            c2 = crossing;
            const MVec3f point = w.IntersectNextHalfEdge(step.cornerValue).position;
            vertex = crossing.vertex < 0 ? SplitTriangle(h, point) : SplitNextHalfEdge(h, point);
          } else if (vertex < 0) {
            vertex = SplitOppositeHalfEdge(h, crossing.position);
          }
          if (vertex < 0) return -1;
          loop.back().direction = step.direction;
          appendVertex(vertex, step.position, step.value);
          if (step.sideChange > 0) walk.Advance();
          if (step.sideChange < 0) walk.Retreat();
          turn = false;
        }
      }
    }
    if (turn) {
      if (!w.TurnAroundCurrentPoint(topology.oppositeHalfEdges, stop)) return -1;
      if (--budget <= 0) return -1;
    }
  }
}

namespace {

// The plug outline runs the other way round: entries 1 .. m-1 reversed, and
// each direction, which belongs to the side leaving its vertex, negated and
// moved with that side.
void slicingReverseKeepingFirst(std::vector<HolesAlgo::SliceVertex>& loop) {
  const size_t m = loop.size();
  std::vector<int32_t> directions(m);
  for (size_t k = 0; k < m; ++k) directions[k] = -loop[m - 1 - k].direction;
  for (size_t i = 1, j = m - 1; i < j; ++i, --j) std::swap(loop[i], loop[j]);
  for (size_t k = 0; k < m; ++k) loop[k].direction = directions[k];
}

}  // namespace

// Orders the loop (the plug outline reversed) and finds, for each vertex, the
// mesh half-edge to the next one and its opposite, turning around the vertex
// from the half-edge that leaves it.
bool HolesAlgo::EndSlicing(HoleOutline& outline, float /*r0*/, float /*r1*/, int32_t halfEdge) {
  std::vector<SliceVertex>& loop = outline.sliceVertices;
  const size_t m = loop.size();
  if (m == 0) return false;
  if (!outline.isOuter) slicingReverseKeepingFirst(loop);
  std::vector<int32_t> met;
  int32_t g = halfEdge;
  for (size_t k = 1; k <= m; ++k) {
    const int32_t target = loop[k % m].vertex;
    met.clear();
    for (int32_t turns = 0;; ++turns) {
      const int32_t o = Opposite(g);
      if (o < 0) return false;
      if (triangles[o] == target) {
        loop[k - 1].halfEdge = g;
        loop[k - 1].oppositeHalfEdge = o;
        g = o;
        break;
      }
      g = Next(o);
      if (turns < kSlicingFreeTurns) continue;
      if (met.empty()) met.reserve(kSlicingListedTurns);
      for (const int32_t vertex : met) {
        if (vertex == triangles[o]) return false;
      }
      if (met.size() >= kSlicingListedTurns) return false;
      met.push_back(triangles[o]);
    }
  }
  return true;
}

void HolesAlgo::Segment2fIntersector::Initialize(const MVec2f& start, const MVec2f& end, bool flip) {
  direction = end - start;
  normal = {-direction.y, direction.x};
  offset = normal.Dot(start);
  lengthSquared = direction.Dot(direction);
  if (flip) {
    direction = direction * -1.0f;
    normal = normal * -1.0f;
    offset = -offset;
  }
}

void HolesAlgo::WorkTriangle::RotateLeft() {
  const WorkCorner first = corners[0];
  corners[0] = corners[1];
  corners[1] = corners[2];
  corners[2] = first;
}

HolesAlgo::WorkCorner HolesAlgo::WorkTriangle::IntersectNextHalfEdge(float v) const {
  const WorkCorner& c1 = corners[1];
  const WorkCorner& c2 = corners[2];
  const float a1 = c1.value - v, a2 = c2.value - v;
  WorkCorner point;
  point.position = slicingLerp(c2.position, a1, c1.position, -a2, a1 - a2);
  point.local = slicingLerp(c2.local, a1, c1.local, -a2, a1 - a2);
  point.value = v;
  return point;
}

bool HolesAlgo::WorkTriangle::TurnAroundCurrentPoint(const std::vector<int32_t>& opposite, int32_t stopHalfEdge) {
  const int32_t o = opposite[corners[1].halfEdge];
  corners[0].halfEdge = o;
  if (o < 0) return false;
  corners[1].halfEdge = Next(o);
  if (corners[1].halfEdge == stopHalfEdge) return false;
  corners[0].position = corners[2].position;
  corners[0].value = corners[2].value;
  corners[0].local = corners[2].local;
  corners[0].vertex = corners[2].vertex;
  return true;
}

int32_t HolesAlgo::SliceVertex::GetComposedDirection(const SliceVertex& previous, const SliceVertex& current,
                                                     const SliceVertex& next) {
  if (previous.position == next.position) return 0;
  if (current.direction == previous.direction) return current.direction;
  if (previous.direction == 0) return current.direction;
  if (current.direction == 0) return previous.direction;
  if (current.direction < 0) {
    if (previous.position > current.position) {
      if (!(next.position > current.position)) return 1;
    } else if (next.position > current.position) {
      return -1;
    }
  } else {
    if (current.position > previous.position) {
      if (!(current.position > next.position)) return -1;
    } else if (current.position > next.position) {
      return 1;
    }
  }
  return next.position > previous.position ? 1 : -1;
}

}  // namespace volcore
