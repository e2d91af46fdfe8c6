// Cutting one drain hole: the hole's section and frame, the ray cast that
// finds where its axis enters the surface and leaves the wall, and the
// attempts that trace, detach, clean and connect the two outlines, each
// undone from the backups when it fails and retried with shrunk radii.
#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <numbers>
#include <utility>
#include <vector>

#include "frame/except.h"
#include "frame/log.h"
#include "hollowing/HolesAlgo.h"
#include "kernels/AABB.h"
#include "kernels/ray_box_intersect.h"
#include "mesh/Mesh.h"
#include "mesh/QueryTree.h"

namespace volcore {

namespace {

const MVec2f s_cubeSection[4] = {{1, -1}, {1, 1}, {-1, 1}, {-1, -1}};

MVec3f holeColumn(const MOrthoMat4f& m, int column) { return {m[4 * column], m[4 * column + 1], m[4 * column + 2]}; }

MVec3f holeLinearPart(const MOrthoMat4f& m, const MVec3f& d) {
  return {m[0] * d.x + m[4] * d.y + m[8] * d.z, m[1] * d.x + m[5] * d.y + m[9] * d.z,
          m[2] * d.x + m[6] * d.y + m[10] * d.z};
}

// The faces an attempt makes (pieces beside the outlines, the tube, the
// patches of the cleaning) meet the section's boundary, and a patch cuts off
// a corner where the cleaning dropped one (up to about a tenth of the radius
// deep on the octagons of real models). Only a face that reaches into the
// section shrunk to this part of its size fails the attempt.
constexpr float kHoleClearScale = 0.8f;

// The lines along the axis that sample a cut run three quarters of the way
// out to the section's corners, clear of the faces an attempt makes along
// the section's boundary (kHoleClearScale).
constexpr float kHoleLineReach = 0.75f;
// A line meets a face when no barycentric weight of the meeting is below
// minus this: a line through an edge meets both faces there (and counts
// once) rather than neither.
constexpr double kHoleLineSlack = 1e-9;
// Crossings of a line within this part of the radius are one: the pieces of
// a split face meet the line where the face did, within rounding.
constexpr double kHoleLineTolerance = 1e-3;

// The turn of the section (radians) in the retries of a size: its corners
// move by a thousandth of the radius, far beyond rounding and far below what
// a printer resolves.
constexpr float kHoleRetryTurn = 1e-3f;

float holeCross(const MVec2f& a, const MVec2f& b, const MVec2f& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// Whether a triangle and a convex counter-clockwise polygon share inner
// points: no side of either separates them. The polygon's side `facing`,
// the one the triangle lies beyond when it lies outside, is tried first.
bool holeTriangleEntersPolygon(const std::array<MVec2f, 3>& triangle, const std::vector<MVec2f>& polygon,
                               size_t facing) {
  const size_t n = polygon.size();
  const auto sideSeparates = [&](size_t k) {
    const MVec2f &a = polygon[k], &b = polygon[(k + 1) % n];
    return std::all_of(triangle.begin(), triangle.end(), [&](const MVec2f& p) { return holeCross(a, b, p) <= 0; });
  };
  if (sideSeparates(facing)) return false;
  for (size_t k = 0; k < n; ++k) {
    if (k != facing && sideSeparates(k)) return false;
  }
  for (int e = 0; e < 3; ++e) {
    const MVec2f &a = triangle[e], &b = triangle[(e + 1) % 3];
    const float inner = holeCross(a, b, triangle[(e + 2) % 3]);
    const auto polygonOn = [&](float sign) {
      return std::all_of(polygon.begin(), polygon.end(),
                         [&](const MVec2f& p) { return sign * holeCross(a, b, p) <= 0; });
    };
    if ((inner >= 0 && polygonOn(1)) || (inner <= 0 && polygonOn(-1))) return false;
  }
  return true;
}

// The hit of a ray that enters the surface nearest to the origin so far.
struct HoleRayFront {
  kernels::Hit hit;
  bool fromSecond = false;
};

// A hole's position may lie on the surface it enters (a point picked on the
// model), where the ray meets that surface within rounding before or behind
// the position, or at it, which the query tree does not count. Hits within
// this part of the position's magnitude (or of the hole's radius, when
// larger) behind the position count.
constexpr float kHoleFrontAllowance = 64 * FLT_EPSILON;
// Where the axis passes through a mesh edge or vertex, the ray-triangle test
// may miss every triangle there by rounding. The second search takes a
// triangle as met when no barycentric weight of the meeting is below minus
// this.
constexpr double kHoleEdgeSlack = 1e-9;

// The three corners of a face of a view. The buffers were checked at
// initialisation; JS must not have changed them since.
const int32_t* holeFaceCorners(const TempJSMesh& view, int32_t face) {
  const int32_t* corners = view.indices + 3 * static_cast<int64_t>(face);
  const auto vertexCount = static_cast<int64_t>(view.VertexCount());
  for (int k = 0; k < 3; ++k) {
    if (corners[k] < 0 || corners[k] >= vertexCount) throw OperationError("triangle index out of range");
  }
  return corners;
}

// A point or direction as a row, as the query tree takes it.
Eigen::RowVector3f holeRow(const MVec3f& p) { return {p.x, p.y, p.z}; }

// The axis in input space: from the hole position, and from `allowance`
// (a ray parameter) behind it, looked at up to `reach` from there.
struct HoleRay {
  MVec3f origin;
  MVec3f behind;
  MVec3f direction;
  float allowance = 0;
  float reach = FLT_MAX;
};

// The meetings of the ray from `behind` with the faces whose boxes it meets,
// taking a face as met within kHoleEdgeSlack of its border, each with its
// weights moved onto the closed face and its parameter taken back to the
// origin; in the order of the tree's leaves.
std::vector<kernels::Hit> holeRayHitsWithSlack(const kernels::AABB& tree, const TempJSMesh& view, const HoleRay& ray) {
  const auto* positions = reinterpret_cast<const MVec3f*>(view.positions);
  const kernels::RayForBoxes forBoxes(holeRow(ray.behind), holeRow(ray.direction));
  const MVec3d from = ToDouble(ray.behind), direction = ToDouble(ray.direction);
  std::vector<kernels::Hit> hits;
  std::vector<int32_t> pending{tree.root()};
  while (!pending.empty()) {
    const int32_t node = pending.back();
    pending.pop_back();
    float enter = 0, leave = 0;
    if (!kernels::ray_box_intersect(forBoxes, tree.node(node).box, 0.0f, ray.reach, enter, leave)) continue;
    if (!tree.is_leaf(node)) {
      pending.push_back(tree.right(node));
      pending.push_back(tree.left(node));
      continue;
    }
    const int32_t face = tree.node(node).primitive;
    const int32_t* corners = holeFaceCorners(view, face);
    LineCrossing crossing;
    if (!LineCrossesTriangle(from, direction, ToDouble(positions[corners[0]]), ToDouble(positions[corners[1]]),
                             ToDouble(positions[corners[2]]), kHoleEdgeSlack, crossing) ||
        !(crossing.t / crossing.det > 0)) {
      continue;
    }
    const double u = std::max(crossing.u / crossing.det, 0.0), v = std::max(crossing.v / crossing.det, 0.0);
    const double inside = std::max(u + v, 1.0);
    hits.push_back({face, -1, static_cast<float>(u / inside), static_cast<float>(v / inside),
                    static_cast<float>(crossing.t / crossing.det) - ray.allowance});
  }
  return hits;
}

// The hits of the ray from its origin, as the query tree gives them, then
// the meetings that its test missed: those with no hit of the tree within
// the allowance (at the origin itself, which the tree does not count, and
// where the axis passes through a mesh edge or vertex).
std::vector<kernels::Hit> holeRayHits(const kernels::AABB& tree, const kernels::VerticesRef& V,
                                      const kernels::FacesRef& F, const TempJSMesh& view, const HoleRay& ray) {
  std::vector<kernels::Hit> hits;
  tree.intersect_ray(V, F, holeRow(ray.origin), holeRow(ray.direction), hits);
  const size_t found = hits.size();
  for (const kernels::Hit& hit : holeRayHitsWithSlack(tree, view, ray)) {
    const auto near = [&](const kernels::Hit& other) { return std::fabs(other.t - hit.t) <= ray.allowance; };
    const auto end = hits.begin() + static_cast<std::ptrdiff_t>(found);
    if (std::none_of(hits.begin(), end, near)) hits.push_back(hit);
  }
  return hits;
}

// The query tree of a view's Geometry. Throws OperationError unless it was
// built from the view's buffers.
std::shared_ptr<const kernels::AABB> holeQueryTree(const TempJSMesh& view) {
  const auto V = kernels::MapVertices(view.positions, static_cast<Eigen::Index>(view.VertexCount()));
  const auto F = kernels::MapFaces(view.indices, static_cast<Eigen::Index>(view.TriangleCount()));
  std::shared_ptr<const kernels::AABB> tree = view.mesh ? StoredQueryTreeOf(*view.mesh, V, F) : nullptr;
  if (!tree) throw OperationError(kernels::AABB::kBuiltFromAnotherMesh);
  return tree;
}

// The hits of the ray with one view, through its Geometry's query tree.
std::vector<kernels::Hit> holeViewHits(const TempJSMesh& view, const HoleRay& ray) {
  const auto V = kernels::MapVertices(view.positions, static_cast<Eigen::Index>(view.VertexCount()));
  const auto F = kernels::MapFaces(view.indices, static_cast<Eigen::Index>(view.TriangleCount()));
  return holeRayHits(*holeQueryTree(view), V, F, view, ray);
}

// Below 0 where the ray enters the face of the view, above 0 where it leaves
// it, 0 where it grazes it.
float holeFacing(const TempJSMesh& view, int32_t face, const MVec3f& direction) {
  const auto* positions = reinterpret_cast<const MVec3f*>(view.positions);
  const int32_t* corners = holeFaceCorners(view, face);
  const MVec3f& V0 = positions[corners[0]];
  return (positions[corners[1]] - V0).Cross(positions[corners[2]] - V0).Dot(direction);
}

// The hits of the ray with one view, through its Geometry's query tree:
// entering hits compete for the front, grazing ones are dropped and the
// others are returned as candidate exits, triangle numbers raised by offset.
// The parameters of all hits but the grazing ones are added to `crossed`.
// Hits on faces that are not on the surface (onSurface) are left out.
std::vector<kernels::Hit> holeRayExits(const TempJSMesh& view, int32_t offset, bool second, const HoleRay& ray,
                                       const std::function<bool(int32_t)>& onSurface, HoleRayFront& front,
                                       std::vector<float>& crossed) {
  std::vector<kernels::Hit> exits;
  for (const kernels::Hit& hit : holeViewHits(view, ray)) {
    if (!onSurface(hit.id)) continue;
    const float facing = holeFacing(view, hit.id, ray.direction);
    if (facing != 0) crossed.push_back(hit.t);
    if (facing < 0) {
      if (hit.t < front.hit.t && hit.t >= -ray.allowance) {
        front.hit = hit;
        front.hit.id += offset;
        front.fromSecond = second;
      }
    } else if (facing > 0) {
      exits.push_back(hit);
      exits.back().id += offset;
    }
  }
  return exits;
}

// The lines along the axis through the vertices of the two outlines, where
// the tube's side runs, and the stretch of wall the tube surely takes along
// each: from a front vertex to the nearest back vertex, and from the farthest
// front vertex to a back vertex. A face that stands across such a stretch
// crosses the tube's side between the lines inside the section.
struct HoleRim {
  std::vector<MVec2f> lines;
  std::vector<HolesAlgo::TakenWall> walls;
};

HoleRim holeRim(const HolesAlgo& holes, const HolesAlgo::HoleOutline& front, const HolesAlgo::HoleOutline& back) {
  const auto byHeight = [](const HolesAlgo::SliceVertex& a, const HolesAlgo::SliceVertex& b) {
    return a.height < b.height;
  };
  HoleRim rim;
  if (front.sliceVertices.empty() || back.sliceVertices.empty()) return rim;
  const double farthestFront =
      std::max_element(front.sliceVertices.begin(), front.sliceVertices.end(), byHeight)->height;
  const double nearestBack = std::min_element(back.sliceVertices.begin(), back.sliceVertices.end(), byHeight)->height;
  const auto add = [&](const HolesAlgo::SliceVertex& vertex, double entry, double exit) {
    const MVec3f local = holes.workHole.inverse.Apply(holes.vertices[vertex.vertex]);
    rim.lines.push_back({local.x, local.y});
    rim.walls.push_back({entry, exit});
  };
  for (const HolesAlgo::SliceVertex& vertex : front.sliceVertices) add(vertex, vertex.height, nearestBack);
  for (const HolesAlgo::SliceVertex& vertex : back.sliceVertices) add(vertex, farthestFront, vertex.height);
  return rim;
}

// A ray hit on a face as given, as a raw hit on the working face: under a
// mirror the working face has its last two corners swapped, and so do the
// weights.
HolesAlgo::HitInfo holeRawHit(const kernels::Hit& hit, bool mirrored) {
  if (mirrored) return {hit.v, hit.u, hit.t, hit.id, 0};
  return {hit.u, hit.v, hit.t, hit.id, 0};
}

}  // namespace

void HolesAlgo::WorkHole::Turn(float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  for (int row = 0; row < 3; ++row) {
    const float first = frame[row], second = frame[4 + row];
    frame[row] = c * first + s * second;
    frame[4 + row] = c * second - s * first;
  }
  inverse = frame.Inverse();
}

void HolesAlgo::WorkHole::Initialize(const MOrthoMat4f& holeFrame, HoleType type, int32_t segments) {
  frame = holeFrame;
  for (int column = 0; column < 3; ++column) {
    const float length = holeColumn(frame, column).Length();
    radii[column] = length;
    for (int row = 0; row < 3; ++row) frame[4 * column + row] /= length;
  }
  inverse = frame.Inverse();
  section.clear();
  if (type == HoleType::Square) {
    section.assign(std::begin(s_cubeSection), std::end(s_cubeSection));
    return;
  }
  const int32_t corners = std::max(segments & ~1, 4);
  section.reserve(corners);
  for (int32_t i = 0; i < corners; ++i) {
    const auto theta = static_cast<double>(std::numbers::pi_v<long double> * 2 * i / corners);
    section.push_back({static_cast<float>(std::cos(theta)), static_cast<float>(std::sin(theta))});
  }
}

bool HolesAlgo::RaycastWorkingHole() {
  const bool mirrored = matrix.Mirrors();
  const MVec3f position = holeColumn(workHole.frame, 3), axis = holeColumn(workHole.frame, 2);
  HoleRay ray;
  ray.origin = inverseMatrix.Apply(position);
  ray.direction = holeLinearPart(inverseMatrix, axis);
  ray.allowance = kHoleFrontAllowance * std::max({std::fabs(position.x), std::fabs(position.y), std::fabs(position.z),
                                                  workHole.radii[0], workHole.radii[1]});
  ray.behind = inverseMatrix.Apply(position - axis * ray.allowance);
  HoleRayFront front;
  front.hit.t = FLT_MAX;
  std::vector<float> crossed;
  // The model's faces that a union of its bodies buried are not crossed.
  const auto onModelSurface = [&, P = ToDouble(position), A = ToDouble(axis)](int32_t face) {
    return LineMeetsSurface(face, P, A);
  };
  std::vector<kernels::Hit> exits = holeRayExits(*mesh, 0, false, ray, onModelSurface, front, crossed);
  if (secondMesh) {
    const auto firstTriangles = static_cast<int32_t>(mesh->TriangleCount());
    const auto anyFace = [](int32_t) { return true; };
    std::vector<kernels::Hit> secondExits =
        holeRayExits(*secondMesh, firstTriangles, true, ray, anyFace, front, crossed);
    // With a second shell the axis must leave through the other shell.
    if (!front.fromSecond) exits = std::move(secondExits);
  }
  if (front.hit.t == FLT_MAX) {
    Console::log("1 : frontHit.t == FLT_MAX");
    return false;
  }
  const kernels::Hit* back = nullptr;
  for (const kernels::Hit& exit : exits) {
    if (exit.t > front.hit.t && exit.t < FLT_MAX && (!back || exit.t < back->t)) back = &exit;
  }
  if (!back) {
    Console::log("2 : backHit.t == FLT_MAX");
    return false;
  }
  // The hole takes the wall between the two hits. A surface that the axis
  // crosses between them (it leaves the solid and enters another part of it
  // before it reaches the other shell) would stand across the tube.
  const auto between = [&](float t) { return t > front.hit.t + ray.allowance && t < back->t - ray.allowance; };
  if (std::any_of(crossed.begin(), crossed.end(), between)) {
    Console::log("3 : a surface between frontHit and backHit");
    return false;
  }
  frontHit = holeRawHit(front.hit, mirrored);
  backHit = holeRawHit(*back, mirrored);
  return true;
}

bool HolesAlgo::OpensSealedCavity() const {
  const auto sealed = [&](const HitInfo& hit) {
    return static_cast<size_t>(hit.index) < sealedFaces.size() && sealedFaces[static_cast<size_t>(hit.index)] != 0;
  };
  return sealed(frontHit) || sealed(backHit);
}

void HolesAlgo::BeginHole() {
  savedVertexCount = static_cast<int32_t>(vertices.size());
  savedTriangleCount = static_cast<int32_t>(triangles.size() / 3);
  savedDeletedCount = static_cast<int32_t>(deletedFaces.size());
  nextPieceBackup.Bind(nextPiece);
  trianglesBackup.Bind(triangles);
  oppositeBackup.Bind(topology.oppositeHalfEdges);
}

void HolesAlgo::UndoAttempt() {
  RestoreBackup();
  if (plug) plug->triangles.clear();
}

bool HolesAlgo::CutAttempt(HoleCap& front, HoleCap& back, const HitInfo& frontHitCopy, const HitInfo& backHitCopy,
                           float r0, float r1) {
  const std::vector<MVec2f> lines = SectionLines(r0, r1);
  std::vector<TakenWall> taken;
  const MVec3f position = holeColumn(workHole.frame, 3);
  const double tolerance =
      kHoleLineTolerance * std::max(r0, r1) +
      kHoleFrontAllowance * std::max({std::fabs(position.x), std::fabs(position.y), std::fabs(position.z)});
  const bool cut = Slice(front, frontHitCopy, r0, r1, true) && DetachHoleCap(front) && CleanHoleCap(front) &&
                   Slice(back, backHitCopy, r0, r1, false) && DetachHoleCap(back) && CleanHoleCap(back) &&
                   ConnectHoleCaps(front, back) && SectionIsClear(r0, r1) && CutIsClosed(front, back) &&
                   CutTakesOneWall(CrossingsAlong(lines, FacesChangedByHole(true), tolerance),
                                   CrossingsAlong(lines, FacesChangedByHole(false), tolerance), tolerance, taken) &&
                   NoSurfaceAcross(lines, taken, static_cast<float>(tolerance));
  if (!cut) return false;
  // A surface may cross the tube's side without reaching the lines inside
  // the section (a thin body, or a fold of the surface, at the rim).
  const HoleRim rim = holeRim(*this, front.outline, back.outline);
  return NoSurfaceAcross(rim.lines, rim.walls, static_cast<float>(tolerance));
}

bool HolesAlgo::NoSurfaceAcross(const std::vector<MVec2f>& lines, const std::vector<TakenWall>& taken,
                                float tolerance) const {
  const MVec3f axis = holeColumn(workHole.frame, 2);
  HoleRay ray;
  ray.direction = holeLinearPart(inverseMatrix, axis);
  ray.allowance = tolerance;
  for (const TempJSMesh* view : {mesh, secondMesh}) {
    if (!view) continue;
    const std::shared_ptr<const kernels::AABB> tree = holeQueryTree(*view);
    for (size_t i = 0; i < lines.size(); ++i) {
      const MVec3f entry = workHole.frame.Apply({lines[i].x, lines[i].y, static_cast<float>(taken[i].entry)});
      ray.origin = inverseMatrix.Apply(entry);
      ray.behind = inverseMatrix.Apply(entry - axis * tolerance);
      const auto length = static_cast<float>(taken[i].exit - taken[i].entry);
      // Only the stretch from the entry to the exit is looked at.
      ray.reach = length + tolerance;
      for (const kernels::Hit& hit : holeRayHitsWithSlack(*tree, *view, ray)) {
        if (hit.t > tolerance && hit.t < length - tolerance && holeFacing(*view, hit.id, ray.direction) != 0 &&
            (view != mesh || LineMeetsSurface(hit.id, ToDouble(entry), ToDouble(axis)))) {
          return false;
        }
      }
    }
  }
  return true;
}

std::vector<MIndexedTriangle> HolesAlgo::FacesChangedByHole(bool asFound) const {
  // The first value of every corner changed since the hole started, by
  // corner (the undo record holds each corner once).
  std::vector<Backup<int32_t>::Item> firstValues = trianglesBackup.items;
  const auto byCorner = [](const Backup<int32_t>::Item& a, const Backup<int32_t>::Item& b) {
    return a.index < b.index;
  };
  std::sort(firstValues.begin(), firstValues.end(), byCorner);
  std::vector<int32_t> changed = FacesWithCornersChanged();
  changed.insert(changed.end(), deletedFaces.begin() + savedDeletedCount, deletedFaces.end());
  std::sort(changed.begin(), changed.end());
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
  std::vector<MIndexedTriangle> faces;
  if (asFound) {
    for (const int32_t t : changed) {
      // A face this hole added and deleted again was not there before it.
      if (t >= savedTriangleCount) continue;
      MIndexedTriangle face;
      for (int k = 0; k < 3; ++k) {
        const Backup<int32_t>::Item corner{0, 3 * t + k};
        const auto first = std::lower_bound(firstValues.begin(), firstValues.end(), corner, byCorner);
        const int32_t now = triangles[3 * static_cast<size_t>(t) + k];
        // Deleted by this hole: the complement of the value it had.
        const bool recorded = first != firstValues.end() && first->index == corner.index;
        face[k] = recorded ? first->value : (now < 0 ? ~now : now);
      }
      if (face[0] >= 0) faces.push_back(face);
    }
    return faces;
  }
  const auto triangleCount = static_cast<int32_t>(triangles.size() / 3);
  for (int32_t t = savedTriangleCount; t < triangleCount; ++t) changed.push_back(t);
  for (const int32_t t : changed) {
    const int32_t* corners = &triangles[3 * static_cast<size_t>(t)];
    if (corners[0] >= 0) faces.push_back({{corners[0], corners[1], corners[2]}});
  }
  return faces;
}

int32_t HolesAlgo::CutHole(const MOrthoMat4f& frame, HoleType type, int32_t segments, bool logging) {
  if (state != State::Ready) throw OperationError("no mesh is ready for cutting holes");
  if (plug) {
    plug->vertices.clear();
    plug->triangles.clear();
  }
  BeginHole();
  // A section of more corners than an outline may hold can never be traced.
  if (type != HoleType::Square && (segments & ~1) > options.maxOutlineVertices) return 0;
  workHole.Initialize(frame, type, segments);
  const bool axisUsable = holeColumn(workHole.frame, 2).IsFinite() && holeColumn(workHole.frame, 3).IsFinite();
  if (!axisUsable || !RaycastWorkingHole()) {
    UndoAttempt();
    if (logging) Console::log("raycastNotGood");
    return 0;
  }
  if (OpensSealedCavity()) {
    UndoAttempt();
    if (logging) Console::log("opens a sealed cavity");
    return 0;
  }
  HitInfo frontHitCopy = frontHit, backHitCopy = backHit;
  if (!DispatchHit(frontHitCopy) || !DispatchHit(backHitCopy)) {
    UndoAttempt();
    if (logging) Console::log("!DispatchHit && DispatchHit");
    return 0;
  }
  float r0 = workHole.radii[0], r1 = workHole.radii[1];
  const float floor = (1 - options.maxShrink) * r0;
  const float clearance = options.plugClearance;
  if (plug && r0 > floor && (!std::isfinite(clearance) || !(clearance < std::min(r0, r1)))) {
    // Refused before anything changes: a plug outline of no size would be
    // traced turned inside out.
    throw OperationError("the plug clearance must be a finite number below the hole's smaller radius");
  }
  // No clearance leaves the plug outline on the hole outline (or outside
  // it): nothing lies between the two to take out.
  if (plug && r0 > floor && !(clearance > 0)) throw OperationError("the plug clearance must be above 0");
  HoleCap front, back;
  const WorkHole aimed = workHole;
  try {
    while (r0 > floor) {
      // Each size is tried with the crossings next to a section corner
      // snapped onto it, then, when that fails, with every crossing where it
      // lies: where a mesh edge passes next to a corner the snap leaves a
      // vertex beside the corner that the walk then circles. Then both again
      // with the section turned a little about the axis: on a mesh that
      // shares the section's symmetry (a hole aimed at a vertex of a regular
      // mesh) section corners and sides fall on mesh edges and vertices
      // within rounding, and the pieces cut there fold.
      for (const float turn : {0.0f, kHoleRetryTurn}) {
        workHole = aimed;
        if (turn != 0) workHole.Turn(turn);
        for (const bool snap : {true, false}) {
          snapCrossingsToCorners = snap;
          const bool cut = CutAttempt(front, back, frontHitCopy, backHitCopy, r0, r1);
          snapCrossingsToCorners = true;
          if (cut) return r0 == aimed.radii[0] ? 1 : 2;
          UndoAttempt();
        }
      }
      r0 *= options.shrinkFactor;
      r1 *= options.shrinkFactor;
    }
  } catch (...) {
    // An attempt that throws (memory exhausted) leaves no trace either.
    snapCrossingsToCorners = true;
    UndoAttempt();
    throw;
  }
  if (logging) Console::log("end return");
  return 0;
}

namespace {

// Points the cutter at a plug mesh for one call; the pointer never outlives
// the call, since the plug belongs to the caller.
class HolePlugScope {
 public:
  HolePlugScope(MMesh*& plug, MMesh* mesh) : plug_(plug) { plug_ = mesh; }
  ~HolePlugScope() { plug_ = nullptr; }
  HolePlugScope(const HolePlugScope&) = delete;
  HolePlugScope& operator=(const HolePlugScope&) = delete;

 private:
  MMesh*& plug_;
};

}  // namespace

int32_t HolesAlgo::DoHole(const MOrthoMat4f& frame, HoleType type, int32_t segments, MMesh* plugMesh) {
  HolePlugScope scope(plug, plugMesh);
  const int32_t result = CutHole(frame, type, segments, true);
  if (result != 0) FinalizePlugMesh();
  return result;
}

bool HolesAlgo::TestHole(const MOrthoMat4f& frame, HoleType type, int32_t segments, bool withPlug) {
  MMesh temporaryPlug;
  HolePlugScope scope(plug, withPlug ? &temporaryPlug : nullptr);
  const bool cut = CutHole(frame, type, segments, false) != 0;
  if (cut) RestoreBackup();
  return cut;
}

bool HolesAlgo::SectionIsClear(float r0, float r1) const {
  const std::vector<MVec2f>& section = workHole.section;
  if (section.empty() || !(r0 > 0 && r1 > 0)) return true;
  std::vector<MVec2f> shrunk;
  shrunk.reserve(section.size());
  for (const MVec2f& corner : section) shrunk.push_back(corner * kHoleClearScale);
  const float firstCornerAngle = std::atan2(section[0].y, section[0].x);
  const float sideAngle = 2 * std::numbers::pi_v<float> / static_cast<float>(section.size());
  const auto triangleCount = static_cast<int32_t>(triangles.size() / 3);
  for (int32_t t = savedTriangleCount; t < triangleCount; ++t) {
    const int32_t* corners = &triangles[3 * static_cast<size_t>(t)];
    if (corners[0] < 0) continue;
    std::array<MVec2f, 3> unit;
    for (int k = 0; k < 3; ++k) {
      const MVec3f local = workHole.inverse.Apply(vertices[corners[k]]);
      unit[k] = {local.x / r0, local.y / r1};
    }
    const MVec2f centre = (unit[0] + unit[1] + unit[2]) * (1.0f / 3);
    const float turns = std::floor((std::atan2(centre.y, centre.x) - firstCornerAngle) / sideAngle);
    const auto n = static_cast<int64_t>(section.size());
    const auto facing = static_cast<size_t>(((static_cast<int64_t>(turns) % n) + n) % n);
    if (holeTriangleEntersPolygon(unit, shrunk, facing)) return false;
  }
  return true;
}

std::vector<int32_t> HolesAlgo::FacesWithCornersChanged() const {
  std::vector<int32_t> faces;
  faces.reserve(trianglesBackup.items.size());
  for (const Backup<int32_t>::Item& item : trianglesBackup.items) faces.push_back(item.index / 3);
  std::sort(faces.begin(), faces.end());
  faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
  return faces;
}

bool HolesAlgo::CutIsClosed(const HoleCap& front, const HoleCap& back) const {
  // The outline vertices the hole did not make: rare, where an outline runs
  // through a vertex of the mesh.
  std::vector<int32_t> oldOnOutline;
  for (const HoleCap* cap : {&front, &back}) {
    for (const SliceVertex& vertex : cap->outline.sliceVertices) {
      if (vertex.vertex < savedVertexCount) oldOnOutline.push_back(vertex.vertex);
    }
  }
  std::sort(oldOnOutline.begin(), oldOnOutline.end());
  const auto near = [&](int32_t v) {
    return v >= savedVertexCount || std::binary_search(oldOnOutline.begin(), oldOnOutline.end(), v);
  };
  // Every directed edge with an end among those vertices, as its ends, lower
  // first, then its way (1 from the higher end); false for an edge that
  // starts and ends at one vertex.
  std::vector<uint64_t> edges;
  bool loop = false;
  const auto addEdges = [&](int32_t t) {
    const int32_t* corners = &triangles[3 * static_cast<size_t>(t)];
    if (corners[0] < 0) return;
    for (int k = 0; k < 3; ++k) {
      const int32_t from = corners[k], to = corners[(k + 1) % 3];
      if (!near(from) && !near(to)) continue;
      loop |= from == to;
      const auto low = static_cast<uint32_t>(std::min(from, to)), high = static_cast<uint32_t>(std::max(from, to));
      edges.push_back((uint64_t{low} << 32 | high) << 1 | (from > to ? 1 : 0));
    }
  };
  const auto triangleCount = static_cast<int32_t>(triangles.size() / 3);
  if (oldOnOutline.empty()) {
    // Only the faces the hole made or changed can have a corner the hole made.
    for (const int32_t t : FacesWithCornersChanged()) addEdges(t);
    for (int32_t t = savedTriangleCount; t < triangleCount; ++t) addEdges(t);
  } else {
    for (int32_t t = 0; t < triangleCount; ++t) addEdges(t);
  }
  if (loop || edges.size() % 2 != 0) return false;
  // Each edge occurs once each way: sorted, they come in pairs of one edge
  // each way.
  std::sort(edges.begin(), edges.end());
  for (size_t i = 0; i < edges.size(); i += 2) {
    if ((edges[i] & 1) != 0 || edges[i + 1] != (edges[i] | 1)) return false;
  }
  return true;
}

std::vector<MVec2f> HolesAlgo::SectionLines(float r0, float r1) const {
  const std::vector<MVec2f>& section = workHole.section;
  const size_t n = section.size();
  std::vector<MVec2f> lines{{0, 0}};
  lines.reserve(2 * n + 1);
  for (size_t k = 0; k < n; ++k) {
    const MVec2f middle = (section[k] + section[(k + 1) % n]) * 0.5f;
    for (const MVec2f& unit : {section[k], middle}) {
      lines.push_back({kHoleLineReach * r0 * unit.x, kHoleLineReach * r1 * unit.y});
    }
  }
  return lines;
}

HolesAlgo::LineCrossings HolesAlgo::CrossingsAlong(const std::vector<MVec2f>& lines,
                                                   const std::vector<MIndexedTriangle>& faces, double tolerance) const {
  LineCrossings crossings(lines.size());
  if (lines.empty()) return crossings;
  MVec2f low = lines.front(), high = lines.front();
  for (const MVec2f& line : lines) {
    low = {std::min(low.x, line.x), std::min(low.y, line.y)};
    high = {std::max(high.x, line.x), std::max(high.y, line.y)};
  }
  // Faces are wound to face out of the solid; in a mirrored hole frame their
  // turn in hole XY is the other way round.
  const bool mirrored = workHole.frame.Mirrors();
  const auto cross = [](const MVec3d& a, const MVec3d& b, double x, double y) {
    return (a.x - x) * (b.y - y) - (a.y - y) * (b.x - x);
  };
  for (const MIndexedTriangle& face : faces) {
    std::array<MVec3d, 3> local;
    for (int k = 0; k < 3; ++k) local[k] = ToDouble(workHole.inverse.Apply(vertices[face[k]]));
    const auto [minX, maxX] = std::minmax({local[0].x, local[1].x, local[2].x});
    const auto [minY, maxY] = std::minmax({local[0].y, local[1].y, local[2].y});
    if (maxX < low.x || minX > high.x || maxY < low.y || minY > high.y) continue;
    const double area = cross(local[1], local[2], local[0].x, local[0].y);
    if (area == 0) continue;
    // A line the face meets lies in its box grown by the slack: each weight
    // is at least minus the slack, so the meeting lies within two slacks of
    // the box's extent from it (four, for the rounding of the weights).
    const double margin = 4 * kHoleLineSlack * ((maxX - minX) + (maxY - minY));
    for (size_t i = 0; i < lines.size(); ++i) {
      const double x = lines[i].x, y = lines[i].y;
      if (x < minX - margin || x > maxX + margin || y < minY - margin || y > maxY + margin) continue;
      const double w0 = cross(local[1], local[2], x, y) / area, w1 = cross(local[2], local[0], x, y) / area;
      const double w2 = 1 - w0 - w1;
      if (w0 < -kHoleLineSlack || w1 < -kHoleLineSlack || w2 < -kHoleLineSlack) continue;
      crossings[i].push_back({w0 * local[0].z + w1 * local[1].z + w2 * local[2].z, (area < 0) != mirrored});
    }
  }
  for (std::vector<AxisCrossing>& line : crossings) {
    std::sort(line.begin(), line.end(),
              [](const AxisCrossing& a, const AxisCrossing& b) { return a.height < b.height; });
    const auto repeats = [tolerance](const AxisCrossing& kept, const AxisCrossing& next) {
      return kept.entering == next.entering && next.height - kept.height <= tolerance;
    };
    line.erase(std::unique(line.begin(), line.end(), repeats), line.end());
  }
  return crossings;
}

bool HolesAlgo::CutTakesOneWall(const LineCrossings& before, const LineCrossings& after, double tolerance,
                                std::vector<TakenWall>& taken) {
  taken.clear();
  if (before.size() != after.size()) return false;
  const auto same = [tolerance](const AxisCrossing& a, const AxisCrossing& b) {
    return a.entering == b.entering && std::fabs(a.height - b.height) <= tolerance;
  };
  for (size_t i = 0; i < before.size(); ++i) {
    const std::vector<AxisCrossing>&was = before[i], &is = after[i];
    if (is.size() + 2 != was.size()) return false;
    size_t kept = 0;
    while (kept < is.size() && same(is[kept], was[kept])) ++kept;
    if (!was[kept].entering || was[kept + 1].entering) return false;
    for (size_t k = kept; k < is.size(); ++k) {
      if (!same(is[k], was[k + 2])) return false;
    }
    taken.push_back({was[kept].height, was[kept + 1].height});
  }
  return true;
}

bool HolesAlgo::OutlineKeepsItsOutside(const HoleOutline& outline) const {
  for (const SliceVertex& sliceVertex : outline.sliceVertices) {
    const int32_t kept = sliceVertex.oppositeHalfEdge;
    if (kept < 0 || triangles[3 * static_cast<size_t>(kept / 3)] < 0) return false;
  }
  return true;
}

}  // namespace volcore
