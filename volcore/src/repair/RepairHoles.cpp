// Outlines and hole closing: the loops of half-edges that have no
// consistently oriented partner, their blocks per face group, and the closing
// of every loop made of border half-edges only by ear clipping, the vertex
// with the smallest interior angle first among those whose ear holds no other
// rim vertex, so that the fill of a planar hole never overlaps itself.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>
#include <set>
#include <utility>

#include "repair/RepairAlgo.h"

namespace volcore {

namespace {

// Below this squared length a vector gives no direction.
constexpr double kHoleTinySquare = 1e-20;
constexpr float kHoleStraightAngle = 3.1415927f;

double holeSquaredLength(const MVec3f& v) {
  return static_cast<double>(v.x) * v.x + static_cast<double>(v.y) * v.y + static_cast<double>(v.z) * v.z;
}

// v scaled to unit length, or zero when it is too short to give a direction.
MVec3f holeUnitOrZero(const MVec3f& v) {
  const double squared = holeSquaredLength(v);
  if (squared < kHoleTinySquare) return MVec3f::s_zero;
  return v * static_cast<float>(1.0 / std::sqrt(squared));
}

bool isBorderHalfEdge(const MTopoCache& topology, int32_t h) { return topology.oppositeHalfEdges[h] == ~h; }

// The outline half-edge after e: turning about e's end vertex across manifold
// edges to the first half-edge leaving it without a consistent partner.
int32_t nextOutlineHalfEdge(const std::vector<int32_t>& opposite, int32_t e) {
  e = RepairAlgo::nextCorner(e);
  while (opposite[e] >= 0) e = RepairAlgo::nextCorner(opposite[e]);
  return e;
}

// The group of the face of the outline's first live half-edge; -1 when it
// has none.
int32_t groupOfOutline(const RepairAlgo& repair, const std::vector<int32_t>& halfEdges) {
  const int32_t* F = repair.corners();
  const auto live = std::find_if(halfEdges.begin(), halfEdges.end(), [F](int32_t h) { return F[h] >= 0; });
  if (live == halfEdges.end()) return -1;
  const size_t face = static_cast<size_t>(*live / 3);
  if (face >= repair.faceGroups.size()) return -1;
  const int32_t group = repair.faceGroups[face];
  return group < static_cast<int32_t>(repair.groups.size()) ? group : -1;
}

// Unit normal of the surface at the vertex between the outline half-edges
// `arriving` and `leaving`: the sum of the normals of the faces of the fan
// that turns about the vertex across manifold edges from the one to the
// other. The turn also stops at an edge without a partner, so that half-edges
// that do not follow each other on a rim never lead it astray.
MVec3f holeFanNormal(const RepairAlgo& repair, int32_t arriving, int32_t leaving) {
  const std::vector<int32_t>& opposite = repair.topology.oppositeHalfEdges;
  const MVec3f& here = repair.meshVertices[repair.startVertex(leaving)];
  MVec3f sum;
  for (int32_t f = arriving; f >= 0;) {
    const MVec3f& from = repair.meshVertices[repair.startVertex(f)];
    const MVec3f& across = repair.meshVertices[repair.startVertex(RepairAlgo::prevCorner(f))];
    sum += (here - from).Cross(across - here);
    const int32_t out = RepairAlgo::nextCorner(f);
    if (out == leaving) break;
    f = opposite[out];
  }
  return holeUnitOrZero(sum);
}

// Appends one closing triangle and pairs each of its half-edges with the edge
// it faces: the complement of an outline half-edge, a cut made earlier (which
// gets its partner now) or -1 for a new cut whose partner is still to come.
void appendHoleTriangle(RepairAlgo& repair, const std::array<int32_t, 3>& vertices,
                        const std::array<int32_t, 3>& partners) {
  const int32_t first = static_cast<int32_t>(repair.holeTriangles.size());
  for (int32_t j = 0; j < 3; ++j) {
    repair.holeTriangles.push_back(vertices[j]);
    repair.holeOpposites.push_back(partners[j]);
  }
  for (int32_t j = 0; j < 3; ++j) {
    if (partners[j] >= 0) repair.holeOpposites[partners[j]] = first + j;
  }
}

// The hole seen along its normal, to keep ears from reaching over the rest
// of the rim: each hole vertex (by its position in holeVertices) as a point
// of the plane across the hole normal, in which the outline runs
// counter-clockwise, and whether it turns right or runs straight on there
// (a non-convex vertex). An ear whose triangle holds a rim vertex always
// holds a non-convex one, so only those are tested; a convex hole tests none.
class HoleProjection {
 public:
  // Projects the prepared hole; a hole without a normal gets no projection,
  // and every ear passes.
  explicit HoleProjection(const RepairAlgo& repair) : vertices_(repair.holeVertices) {
    const MVec3f& n = repair.holeNormal;
    if (n == MVec3f::s_zero) return;
    // u and v across the normal with u x v = n, from the axis least along it.
    const int least = std::abs(n.x) <= std::abs(n.y) && std::abs(n.x) <= std::abs(n.z) ? 0
                      : std::abs(n.y) <= std::abs(n.z)                                 ? 1
                                                                                       : 2;
    MVec3f axis;
    axis[least] = 1;
    const MVec3f u = holeUnitOrZero(n.Cross(axis)), v = n.Cross(u);
    points_.reserve(vertices_.size());
    for (const RepairAlgo::HoleVertex& vertex : vertices_) {
      const MVec3f& p = repair.meshVertices[vertex.vertex];
      points_.push_back({dot(p, u), dot(p, v)});
    }
    slotInNonConvex_.assign(vertices_.size(), -1);
    for (int32_t k = 0; k < static_cast<int32_t>(vertices_.size()); ++k) Refresh(k);
  }

  // True unless the triangle of the ear at `position` holds another rim
  // vertex, inside or on its sides.
  bool EarIsEmpty(int32_t position) const {
    // A hole without a projection has no points and lists no vertex.
    if (nonConvex_.empty()) return true;
    const RepairAlgo::HoleVertex& ear = vertices_[position];
    const Point &a = points_[ear.prevIndex], &b = points_[position], &c = points_[ear.nextIndex];
    for (const int32_t k : nonConvex_) {
      if (k == position || k == ear.prevIndex || k == ear.nextIndex) continue;
      const double ab = turn(a, b, points_[k]), bc = turn(b, c, points_[k]), ca = turn(c, a, points_[k]);
      const bool someLeft = ab > 0 || bc > 0 || ca > 0, someRight = ab < 0 || bc < 0 || ca < 0;
      if (!(someLeft && someRight)) return false;
    }
    return true;
  }

  // Sets again whether the vertex at `position` is convex, its neighbours
  // having changed.
  void Refresh(int32_t position) {
    if (points_.empty()) return;
    const RepairAlgo::HoleVertex& vertex = vertices_[position];
    const bool nonConvex = turn(points_[vertex.prevIndex], points_[position], points_[vertex.nextIndex]) <= 0;
    const bool listed = slotInNonConvex_[position] >= 0;
    if (nonConvex && !listed) {
      slotInNonConvex_[position] = static_cast<int32_t>(nonConvex_.size());
      nonConvex_.push_back(position);
    } else if (!nonConvex && listed) {
      Unlist(position);
    }
  }

  // Takes the vertex at `position` out as removeHoleVertex does: the last one
  // moves into its place.
  void Remove(int32_t position) {
    if (points_.empty()) return;
    if (slotInNonConvex_[position] >= 0) Unlist(position);
    const int32_t last = static_cast<int32_t>(points_.size()) - 1;
    if (slotInNonConvex_[last] >= 0) nonConvex_[slotInNonConvex_[last]] = position;
    points_[position] = points_[last];
    slotInNonConvex_[position] = slotInNonConvex_[last];
    points_.pop_back();
    slotInNonConvex_.pop_back();
  }

 private:
  using Point = std::array<double, 2>;

  static double dot(const MVec3f& p, const MVec3f& axis) {
    return static_cast<double>(p.x) * axis.x + static_cast<double>(p.y) * axis.y + static_cast<double>(p.z) * axis.z;
  }
  // Positive when a, b, c turn left (counter-clockwise), 0 when in line.
  static double turn(const Point& a, const Point& b, const Point& c) {
    return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
  }

  // Takes the vertex at `position` off the list of non-convex ones: the
  // list's last entry fills its slot.
  void Unlist(int32_t position) {
    const int32_t slot = slotInNonConvex_[position];
    nonConvex_[slot] = nonConvex_.back();
    slotInNonConvex_[nonConvex_[slot]] = slot;
    nonConvex_.pop_back();
    slotInNonConvex_[position] = -1;
  }

  const std::vector<RepairAlgo::HoleVertex>& vertices_;
  std::vector<Point> points_;
  // The positions of the non-convex vertices, and per position its slot in
  // that list (-1 for a convex vertex).
  std::vector<int32_t> nonConvex_;
  std::vector<int32_t> slotInNonConvex_;
};

// The hole vertices in the order their ears are tried: by angle, ties by
// position (an angle that is not a number comes last). A vertex is taken out
// before its angle or its position changes, and put back after.
class EarOrder {
 public:
  explicit EarOrder(const std::vector<RepairAlgo::HoleVertex>& vertices) : vertices_(vertices) {
    for (int32_t k = 0; k < static_cast<int32_t>(vertices.size()); ++k) Insert(k);
  }

  // The first position in order that `accept` takes; when it takes none,
  // the first of all.
  template <class Accept>
  int32_t First(Accept&& accept) const {
    for (const auto& [angle, position] : order_) {
      if (accept(position)) return position;
    }
    return order_.begin()->second;
  }

  void Insert(int32_t position) { order_.insert(KeyOf(position)); }
  void Erase(int32_t position) { order_.erase(KeyOf(position)); }

 private:
  std::pair<float, int32_t> KeyOf(int32_t position) const {
    const float angle = vertices_[position].angle;
    return {std::isnan(angle) ? std::numeric_limits<float>::infinity() : angle, position};
  }

  const std::vector<RepairAlgo::HoleVertex>& vertices_;
  std::set<std::pair<float, int32_t>> order_;
};

// Takes the hole vertex at `position` out of the list: the last one moves
// into its place and its neighbours are pointed at it there.
void removeHoleVertex(std::vector<RepairAlgo::HoleVertex>& vertices, int32_t position) {
  const int32_t last = static_cast<int32_t>(vertices.size()) - 1;
  if (position != last) {
    RepairAlgo::HoleVertex& moved = vertices[position] = vertices[last];
    vertices[moved.prevIndex].nextIndex = position;
    vertices[moved.nextIndex].prevIndex = position;
  }
  vertices.pop_back();
}

// Cuts off the hole vertex at `position`: triangle (previous, next, it), whose
// new side from the previous to the next vertex becomes the previous vertex's
// edge. The previous and next vertices take new angles, and the last vertex
// moves into the gap.
void cutHoleEar(RepairAlgo& repair, HoleProjection& projection, EarOrder& order, int32_t position) {
  std::vector<RepairAlgo::HoleVertex>& vertices = repair.holeVertices;
  const RepairAlgo::HoleVertex ear = vertices[position];
  const int32_t last = static_cast<int32_t>(vertices.size()) - 1;
  for (const int32_t changing : {position, ear.prevIndex, ear.nextIndex}) order.Erase(changing);
  const bool lastMovesAlone = last != position && last != ear.prevIndex && last != ear.nextIndex;
  if (lastMovesAlone) order.Erase(last);
  RepairAlgo::HoleVertex& previous = vertices[ear.prevIndex];
  RepairAlgo::HoleVertex& next = vertices[ear.nextIndex];
  const int32_t cut = static_cast<int32_t>(repair.holeTriangles.size());
  appendHoleTriangle(repair, {previous.vertex, next.vertex, ear.vertex}, {-1, ear.edge, previous.edge});
  previous.edge = cut;
  previous.nextIndex = ear.nextIndex;
  next.prevIndex = ear.prevIndex;
  previous.updateAngle(repair);
  next.updateAngle(repair);
  projection.Refresh(ear.prevIndex);
  projection.Refresh(ear.nextIndex);
  projection.Remove(position);
  removeHoleVertex(vertices, position);
  const auto afterRemoval = [last, position](int32_t k) { return k == last ? position : k; };
  order.Insert(afterRemoval(ear.prevIndex));
  order.Insert(afterRemoval(ear.nextIndex));
  if (lastMovesAlone) order.Insert(position);
}

// Whether two loops pass through the same vertices, in the same order or in
// the reverse order, both read from their first half-edge.
bool sameVertexLoop(const int32_t* F, const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
  const size_t size = a.size();
  if (b.size() != size) return false;
  bool forward = true, backward = true;
  for (size_t k = 0; k < size && (forward || backward); ++k) {
    forward = forward && F[a[k]] == F[b[k]];
    backward = backward && F[a[k]] == F[b[(size - k) % size]];
  }
  return forward || backward;
}

}  // namespace

bool RepairAlgo::buildOutlines() {
  outlines.clear();
  if (topology.borderCount == 0 && topology.nonManifoldCount == 0 && topology.nonOrientableCount == 0) return false;
  const int32_t* F = corners();
  const std::vector<int32_t>& opposite = topology.oppositeHalfEdges;
  std::vector<uint8_t> visited(static_cast<size_t>(cornerCount()), 0);
  outlines.reserve(4096);
  std::vector<int32_t> walk;
  walk.reserve(65536);
  // Each walk follows the rim of the surface until it meets a half-edge
  // already used, normally its own start.
  for (int32_t i = 0; i < cornerCount(); ++i) {
    if (F[i] < 0 || opposite[i] >= 0) continue;
    for (int32_t e = i; !visited[e]; e = nextOutlineHalfEdge(opposite, e)) {
      visited[e] = 1;
      walk.push_back(e);
    }
    if (walk.empty()) continue;
    outlines.push_back({walk, -1});
    walk.clear();
  }
  return !outlines.empty();
}

void RepairAlgo::groupConnectedOutlines() {
  groupOutlineOffsets.clear();
  groupOutlineLists.clear();
  if (outlines.empty()) {
    maxOutlinesPerGroup = -1;
    return;
  }
  std::vector<int32_t>& offsets = groupOutlineOffsets;
  offsets.assign(groups.size() + 1, 0);
  for (Outline& outline : outlines) {
    const int32_t group = groupOfOutline(*this, outline.halfEdges);
    if (group < 0) continue;
    outline.group = group;
    ++offsets[group];
  }
  maxOutlinesPerGroup = *std::max_element(offsets.begin(), offsets.end());
  // Each block holds its count, then its outlines.
  int32_t start = 0;
  for (int32_t& entry : offsets) {
    const int32_t count = entry;
    entry = start;
    start += count + 1;
  }
  groupOutlineLists.assign(static_cast<size_t>(offsets.back()), 0);
  for (int32_t i = 0; i < static_cast<int32_t>(outlines.size()); ++i) {
    const int32_t group = outlines[i].group;
    if (group < 0) continue;
    int32_t& count = groupOutlineLists[offsets[group]];
    groupOutlineLists[offsets[group] + ++count] = i;
  }
}

bool RepairAlgo::outlineHasSomeBorderEdges(const std::vector<int32_t>& outline) const {
  return std::any_of(outline.begin(), outline.end(), [this](int32_t h) { return isBorderHalfEdge(topology, h); });
}

bool RepairAlgo::outlineHasBorderEdgesOnly(const std::vector<int32_t>& outline) const {
  return !outline.empty() &&
         std::all_of(outline.begin(), outline.end(), [this](int32_t h) { return isBorderHalfEdge(topology, h); });
}

int32_t RepairAlgo::closeHoles() {
  if (outlines.empty()) return 0;
  // Vertices where a hole touches itself or other surface get a copy per
  // extra fan first, so that each hole closes as a simple loop; the copies
  // are made once for all outlines.
  std::vector<int32_t> sources, counts;
  for (int32_t i = 0; i < static_cast<int32_t>(outlines.size()); ++i) {
    if (outlineHasBorderEdgesOnly(outlines[i].halfEdges)) detachOutlinePoints(i, sources, counts);
  }
  addDuplicatedPoints(sources, counts, false);
  int32_t closed = 0;
  for (Outline& outline : outlines) {
    std::vector<int32_t>& halfEdges = outline.halfEdges;
    if (!outlineHasBorderEdgesOnly(halfEdges) || !initHole(static_cast<int32_t>(halfEdges.size()), halfEdges.data()))
      continue;
    closeHole();
    appendHole(outline.group);
    halfEdges.clear();
    ++closed;
  }
  return closed;
}

bool RepairAlgo::initHole(int32_t count, const int32_t* halfEdges) {
  if (count <= 0) return false;
  // Newell's normal of the loop: it follows the outline's walking direction.
  MVec3f newell;
  for (int32_t k = 0; k < count; ++k) {
    const MVec3f& p = meshVertices[startVertex(halfEdges[k])];
    const MVec3f& q = meshVertices[startVertex(halfEdges[(k + count - 1) % count])];
    newell += {(q.y - p.y) * (q.z + p.z), (q.z - p.z) * (q.x + p.x), (q.x - p.x) * (q.y + p.y)};
  }
  holeNormal = holeUnitOrZero(newell);
  holeVertices.resize(static_cast<size_t>(count));
  for (int32_t k = 0; k < count; ++k) {
    const int32_t arriving = halfEdges[(k + count - 1) % count], leaving = halfEdges[k];
    holeVertices[k] = {startVertex(leaving),
                       ~leaving,
                       (k + 1) % count,
                       (k + count - 1) % count,
                       holeFanNormal(*this, arriving, leaving),
                       0};
  }
  for (HoleVertex& vertex : holeVertices) vertex.updateAngle(*this);
  return true;
}

void RepairAlgo::HoleVertex::updateAngle(const RepairAlgo& repair) {
  angle = 0;
  if (normal == MVec3f::s_zero) return;
  const MVec3f& here = repair.meshVertices[vertex];
  const MVec3f a = here - repair.meshVertices[repair.holeVertices[prevIndex].vertex];
  const MVec3f b = repair.meshVertices[repair.holeVertices[nextIndex].vertex] - here;
  const float aa = a.SquaredLength(), bb = b.SquaredLength();
  if (static_cast<double>(aa * bb) < kHoleTinySquare) return;
  const MVec3f c = a.Cross(b);
  const double cc = holeSquaredLength(c);
  if (cc < kHoleTinySquare) {
    // The outline runs straight on, or turns back.
    if (a.Dot(b) > 0) angle = kHoleStraightAngle;
    return;
  }
  const double cosine = -static_cast<double>(a.Dot(b)) / std::sqrt(static_cast<double>(aa) * bb);
  if (cosine <= -1 || cosine >= 1) {
    if (cosine <= -1) angle = kHoleStraightAngle;
    return;
  }
  // The side of the turn, judged by whichever reference is closer to the
  // turn's axis: the hole normal follows the outline's walking direction,
  // while the vertex normal follows the surface, which runs the other way
  // round the hole, so the vertex normal counts negated.
  const MVec3f axis = c * static_cast<float>(1.0 / std::sqrt(cc));
  const float alongHole = repair.holeNormal.Dot(axis);
  const float alongSurface = -normal.Dot(axis);
  const float side = std::abs(alongHole) >= std::abs(alongSurface) ? alongHole : alongSurface;
  const double opening = std::acos(cosine);
  angle = side >= 0 ? static_cast<float>(opening)
                    : static_cast<float>(2 * std::numbers::pi_v<long double> - static_cast<long double>(opening));
}

void RepairAlgo::closeHole() {
  holeTriangles.clear();
  holeOpposites.clear();
  // The vertex with the smallest angle, the lowest position on ties, among
  // those whose ear holds no other rim vertex; when none qualifies (a rim
  // that crosses itself seen along the hole normal), among all.
  HoleProjection projection(*this);
  EarOrder order(holeVertices);
  const auto emptyEar = [&projection](int32_t position) { return projection.EarIsEmpty(position); };
  while (holeVertices.size() >= 4) cutHoleEar(*this, projection, order, order.First(emptyEar));
  if (holeVertices.size() != 3) return;
  const HoleVertex& ear = holeVertices[0];
  const HoleVertex& previous = holeVertices[ear.prevIndex];
  const HoleVertex& next = holeVertices[ear.nextIndex];
  appendHoleTriangle(*this, {previous.vertex, next.vertex, ear.vertex}, {next.edge, ear.edge, previous.edge});
}

void RepairAlgo::appendHole(int32_t group) {
  const int32_t first = cornerCount();
  const int32_t added = static_cast<int32_t>(holeTriangles.size());
  meshTriangles.resize(meshTriangles.size() + holeTriangles.size() / 3);
  std::copy(holeTriangles.begin(), holeTriangles.end(), corners() + first);
  std::vector<int32_t>& opposite = topology.oppositeHalfEdges;
  opposite.resize(static_cast<size_t>(first + added));
  if (!faceGroups.empty()) faceGroups.insert(faceGroups.end(), holeTriangles.size() / 3, group);
  for (int32_t i = 0; i < added; ++i) {
    const int32_t partner = holeOpposites[i];
    if (partner < 0) {
      opposite[~partner] = first + i;
      opposite[first + i] = ~partner;
    } else {
      opposite[first + i] = first + partner;
    }
  }
  cornerListsToCounts();
  std::vector<int32_t>& counts = topology.cornerLists.offsets;
  if (counts.empty()) return;
  for (const int32_t v : holeTriangles) ++counts[v];
}

void RepairAlgo::sortOutlines() {
  const int32_t* F = corners();
  for (Outline& outline : outlines) {
    std::vector<int32_t>& halfEdges = outline.halfEdges;
    const auto smallest =
        std::min_element(halfEdges.begin(), halfEdges.end(), [F](int32_t a, int32_t b) { return F[a] < F[b]; });
    std::rotate(halfEdges.begin(), smallest, halfEdges.end());
  }
  // Each outline is linked into the circle of the first earlier outline
  // through the same vertices.
  outlineTwins.resize(outlines.size());
  std::iota(outlineTwins.begin(), outlineTwins.end(), 0);
  for (int32_t i = 0; i < static_cast<int32_t>(outlines.size()); ++i) {
    if (outlineTwins[i] != i || outlines[i].halfEdges.empty()) continue;
    for (int32_t j = i + 1; j < static_cast<int32_t>(outlines.size()); ++j) {
      if (outlineTwins[j] != j || !sameVertexLoop(F, outlines[i].halfEdges, outlines[j].halfEdges)) continue;
      outlineTwins[j] = outlineTwins[i];
      outlineTwins[i] = j;
    }
  }
}

}  // namespace volcore
