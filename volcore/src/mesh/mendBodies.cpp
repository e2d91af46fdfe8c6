#include "mesh/mendBodies.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <numeric>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

namespace volcore {

namespace {

using kernels::FacesRef;
using kernels::MatrixX3f;
using kernels::MatrixX3i;
using kernels::VerticesRef;

// The partner of a half-edge (slot 3 * face + corner, running from that
// corner to the next) when exactly one other face uses its edge, else one of:
constexpr int32_t kBorder = -1;   // no other face uses the edge
constexpr int32_t kCrowded = -2;  // three or more faces use the edge

bool repeatsVertex(const FacesRef& F, Eigen::Index f) {
  return F(f, 0) == F(f, 1) || F(f, 1) == F(f, 2) || F(f, 2) == F(f, 0);
}

// True when a face repeats a vertex number. Throws std::out_of_range when a
// vertex number is not a row of V, dropped faces included. One pass without
// branches: it runs on every mesh, sound or not.
bool anyFaceRepeatsVertex(const FacesRef& F, Eigen::Index vertexCount) {
  bool repeats = false, outside = false;
  for (Eigen::Index f = 0; f < F.rows(); ++f) {
    const int64_t a = F(f, 0), b = F(f, 1), c = F(f, 2);
    outside |= (a < 0) | (b < 0) | (c < 0) | (a >= vertexCount) | (b >= vertexCount) | (c >= vertexCount);
    repeats |= (a == b) | (b == c) | (c == a);
  }
  if (outside) throw std::out_of_range("vertex number outside the vertex rows");
  return repeats;
}

bool allClosed(const std::vector<kernels::ComponentEdgeUse>& use) {
  return std::all_of(use.begin(), use.end(), [](const kernels::ComponentEdgeUse& u) { return u.closed; });
}

// The faces that repeat no vertex number, and for each its row in F.
struct KeptFaces {
  MatrixX3i F;
  std::vector<int32_t> given;
};

KeptFaces dropFacesRepeatingVertex(const FacesRef& F) {
  KeptFaces kept;
  for (Eigen::Index f = 0; f < F.rows(); ++f)
    if (!repeatsVertex(F, f)) kept.given.push_back(static_cast<int32_t>(f));
  kept.F.resize(static_cast<Eigen::Index>(kept.given.size()), 3);
  for (Eigen::Index w = 0; w < kept.F.rows(); ++w) kept.F.row(w) = F.row(kept.given[w]);
  return kept;
}

// The partner of every half-edge of the selected faces (faces repeating a
// vertex number left out), found by grouping the edges by their lower
// vertex and sorting each group by higher vertex and slot.
std::vector<int32_t> pairHalfEdges(const MatrixX3i& F, Eigen::Index vertexCount, const std::vector<uint8_t>& selected) {
  const auto forEachHalfEdge = [&F, &selected](auto visit) {
    for (Eigen::Index f = 0; f < F.rows(); ++f) {
      if (!selected[f] || repeatsVertex(F, f)) continue;
      for (int k = 0; k < 3; ++k) {
        const int32_t a = F(f, k), b = F(f, (k + 1) % 3);
        visit(std::min(a, b), std::max(a, b), static_cast<int32_t>(3 * f + k));
      }
    }
  };
  std::vector<int32_t> start(static_cast<size_t>(vertexCount) + 1, 0);
  forEachHalfEdge([&start](int32_t lo, int32_t, int32_t) { ++start[lo + 1]; });
  std::partial_sum(start.begin(), start.end(), start.begin());
  std::vector<uint64_t> entries(static_cast<size_t>(start.back()));
  std::vector<int32_t> next(start.begin(), start.end() - 1);
  forEachHalfEdge([&entries, &next](int32_t lo, int32_t hi, int32_t slot) {
    entries[next[lo]++] = (static_cast<uint64_t>(hi) << 32) | static_cast<uint32_t>(slot);
  });
  std::vector<int32_t> opposite(static_cast<size_t>(3 * F.rows()), kBorder);
  const auto slotOf = [](uint64_t entry) { return static_cast<int32_t>(entry & 0xFFFFFFFFu); };
  for (size_t lo = 0; lo + 1 < start.size(); ++lo) {
    const auto first = entries.begin() + start[lo], last = entries.begin() + start[lo + 1];
    std::sort(first, last);
    for (auto group = first; group != last;) {
      auto end = group + 1;
      while (end != last && (*end >> 32) == (*group >> 32)) ++end;
      if (end - group == 2) {
        opposite[slotOf(group[0])] = slotOf(group[1]);
        opposite[slotOf(group[1])] = slotOf(group[0]);
      } else if (end - group > 2) {
        for (auto e = group; e != end; ++e) opposite[slotOf(*e)] = kCrowded;
      }
      group = end;
    }
  }
  return opposite;
}

// The lowest vertex joined to v, joins made by `join`.
int32_t lowestJoined(std::vector<int32_t>& joinedTo, int32_t v) {
  while (joinedTo[v] != v) v = joinedTo[v] = joinedTo[joinedTo[v]];
  return v;
}

void join(std::vector<int32_t>& joinedTo, int32_t a, int32_t b) {
  a = lowestJoined(joinedTo, a);
  b = lowestJoined(joinedTo, b);
  if (a != b) joinedTo[std::max(a, b)] = std::min(a, b);
}

// Renumbers, in the selected faces, the ends of border half-edges to the
// lowest vertex they are welded to, so that a seam held in two sets of
// vertex rows joins. A border half-edge is welded to the one border
// half-edge running the other way between the bit-equal positions, and the
// two ends of a border half-edge of no length (the collapsed rows of a
// pole) to each other. Bodies that only touch at a point are not joined.
// Returns whether a face changed.
bool weldBorderVertices(const VerticesRef& V, MatrixX3i& F, const std::vector<uint8_t>& selected,
                        const std::vector<int32_t>& opposite) {
  using Position = std::array<uint32_t, 3>;
  const auto position = [&V](int32_t v) {
    return Position{std::bit_cast<uint32_t>(V(v, 0)), std::bit_cast<uint32_t>(V(v, 1)),
                    std::bit_cast<uint32_t>(V(v, 2))};
  };
  struct Border {
    Position from, to;
    int32_t a, b;
    auto key() const { return std::tie(from, to); }
  };
  std::vector<Border> border;
  for (Eigen::Index f = 0; f < F.rows(); ++f) {
    if (!selected[f] || repeatsVertex(F, f)) continue;
    for (int k = 0; k < 3; ++k) {
      if (opposite[3 * f + k] != kBorder) continue;
      const int32_t a = F(f, k), b = F(f, (k + 1) % 3);
      border.push_back({position(a), position(b), a, b});
    }
  }
  std::sort(border.begin(), border.end(), [](const Border& x, const Border& y) { return x.key() < y.key(); });
  const auto runningFrom = [&border](const Position& from, const Position& to) {
    const auto [first, last] = std::equal_range(border.begin(), border.end(), Border{from, to, 0, 0},
                                                [](const Border& x, const Border& y) { return x.key() < y.key(); });
    return std::make_pair(first, last);
  };
  std::vector<int32_t> joinedTo(static_cast<size_t>(V.rows()));
  std::iota(joinedTo.begin(), joinedTo.end(), 0);
  bool welded = false;
  for (const Border& edge : border) {
    if (edge.from == edge.to) {
      join(joinedTo, edge.a, edge.b);
      welded = true;
      continue;
    }
    const auto [first, last] = runningFrom(edge.to, edge.from);
    const auto [same, sameLast] = runningFrom(edge.from, edge.to);
    if (last - first != 1 || sameLast - same != 1) continue;
    join(joinedTo, edge.a, first->b);
    join(joinedTo, edge.b, first->a);
    welded = true;
  }
  if (!welded) return false;
  bool changed = false;
  for (Eigen::Index f = 0; f < F.rows(); ++f) {
    if (!selected[f]) continue;
    for (int k = 0; k < 3; ++k) {
      const int32_t to = lowestJoined(joinedTo, F(f, k));
      changed = changed || to != F(f, k);
      F(f, k) = to;
    }
  }
  return changed;
}

double doubleArea(const VerticesRef& V, const MatrixX3i& F, Eigen::Index f) {
  const Eigen::Vector3d a = V.row(F(f, 0)).cast<double>(), b = V.row(F(f, 1)).cast<double>(),
                        c = V.row(F(f, 2)).cast<double>();
  return (b - a).cross(c - a).norm();
}

// The faces of the bodies being mended, their bodies and their partners.
struct Bodies {
  const MatrixX3i& F;
  const Eigen::VectorXi& body;
  const std::vector<uint8_t>& selected;  // per face: its body is being mended
  const std::vector<int32_t>& opposite;
  std::vector<uint8_t>& unsound;  // per body: it cannot be mended

  bool takesPart(Eigen::Index f) const { return selected[f] && !repeatsVertex(F, f) && !unsound[body(f)]; }
};

// Per face, whether it is turned over so that every edge two faces share
// runs once each way: a breadth-first walk through such edges, each piece
// it reaches then keeping the facing of the larger share of its area as
// given. A body with an edge of three or more faces, or one that cannot be
// oriented, is marked unsound.
std::vector<uint8_t> orientFaces(const VerticesRef& V, const Bodies& bodies) {
  const MatrixX3i& F = bodies.F;
  for (Eigen::Index f = 0; f < F.rows(); ++f)
    for (int k = 0; k < 3; ++k)
      if (bodies.takesPart(f) && bodies.opposite[3 * f + k] == kCrowded) bodies.unsound[bodies.body(f)] = 1;
  std::vector<int8_t> turned(static_cast<size_t>(F.rows()), -1);
  std::vector<int32_t> piece;
  for (Eigen::Index seed = 0; seed < F.rows(); ++seed) {
    if (!bodies.takesPart(seed) || turned[seed] >= 0) continue;
    piece.assign(1, static_cast<int32_t>(seed));
    turned[seed] = 0;
    double area[2] = {0.0, 0.0};
    for (size_t i = 0; i < piece.size(); ++i) {
      const int32_t f = piece[i];
      area[turned[f]] += doubleArea(V, F, f);
      for (int k = 0; k < 3; ++k) {
        const int32_t partner = bodies.opposite[3 * f + k];
        if (partner < 0) continue;
        const int32_t g = partner / 3;
        const int8_t wanted = static_cast<int8_t>(turned[f] ^ (F(f, k) == F(g, partner % 3)));
        if (turned[g] < 0) {
          turned[g] = wanted;
          piece.push_back(g);
        } else if (turned[g] != wanted) {
          bodies.unsound[bodies.body(f)] = 1;
        }
      }
    }
    if (area[1] > area[0])
      for (const int32_t f : piece) turned[f] ^= 1;
  }
  std::vector<uint8_t> turnedOver(turned.size());
  std::transform(turned.begin(), turned.end(), turnedOver.begin(), [](int8_t t) { return t == 1; });
  return turnedOver;
}

// Loops of border half-edges, each a list of the vertices they start from.
struct BorderLoops {
  std::vector<int32_t> vertices;
  std::vector<int32_t> start{0};  // loop i: vertices[start[i], start[i + 1])
  std::vector<int32_t> body;
};

struct BorderEdge {
  int32_t from, to, body;
};

std::vector<BorderEdge> borderEdges(const Bodies& bodies, const std::vector<uint8_t>& turned) {
  std::vector<BorderEdge> edges;
  for (Eigen::Index f = 0; f < bodies.F.rows(); ++f) {
    if (!bodies.takesPart(f)) continue;
    for (int k = 0; k < 3; ++k) {
      if (bodies.opposite[3 * f + k] != kBorder) continue;
      const int32_t a = bodies.F(f, k), b = bodies.F(f, (k + 1) % 3);
      edges.push_back(turned[f] ? BorderEdge{b, a, bodies.body(f)} : BorderEdge{a, b, bodies.body(f)});
    }
  }
  return edges;
}

// Follows the border half-edges of each sound body from end to start (at a
// vertex left by several, the first listed of its body), and cuts the walk
// into simple loops wherever it comes back to a vertex it passed. A walk
// that stops short marks its body unsound.
BorderLoops traceBorderLoops(const Bodies& bodies, const std::vector<uint8_t>& turned, Eigen::Index vertexCount) {
  const std::vector<BorderEdge> edges = borderEdges(bodies, turned);
  std::vector<int32_t> byStart(edges.size());
  std::iota(byStart.begin(), byStart.end(), 0);
  std::stable_sort(byStart.begin(), byStart.end(),
                   [&edges](int32_t a, int32_t b) { return edges[a].from < edges[b].from; });
  std::vector<uint8_t> used(edges.size(), 0);
  const auto leaving = [&](int32_t v, int32_t body) {
    auto e = std::lower_bound(byStart.begin(), byStart.end(), v,
                              [&edges](int32_t edge, int32_t vertex) { return edges[edge].from < vertex; });
    for (; e != byStart.end() && edges[*e].from == v; ++e)
      if (!used[*e] && edges[*e].body == body) return *e;
    return -1;
  };
  BorderLoops loops;
  std::vector<int32_t> positionOnWalk(static_cast<size_t>(vertexCount), -1);
  std::vector<int32_t> walk;
  for (int32_t first = 0; first < static_cast<int32_t>(edges.size()); ++first) {
    const int32_t body = edges[first].body;
    if (used[first] || bodies.unsound[body]) continue;
    for (int32_t edge = first; edge >= 0;) {
      used[edge] = 1;
      positionOnWalk[edges[edge].from] = static_cast<int32_t>(walk.size());
      walk.push_back(edge);
      const int32_t v = edges[edge].to;
      if (const int32_t back = positionOnWalk[v]; back >= 0) {
        for (auto e = walk.begin() + back; e != walk.end(); ++e) {
          loops.vertices.push_back(edges[*e].from);
          positionOnWalk[edges[*e].from] = -1;
        }
        loops.start.push_back(static_cast<int32_t>(loops.vertices.size()));
        loops.body.push_back(body);
        walk.resize(static_cast<size_t>(back));
        if (walk.empty()) break;
      }
      edge = leaving(v, body);
      if (edge < 0) {
        bodies.unsound[body] = 1;
        for (const int32_t e : walk) positionOnWalk[edges[e].from] = -1;
        walk.clear();
      }
    }
  }
  return loops;
}

// The centroid of the loop's vertices: the hub of the fan that closes it.
Eigen::RowVector3d loopCentroid(const VerticesRef& V, const int32_t* loop, int32_t n) {
  Eigen::RowVector3d centroid = Eigen::RowVector3d::Zero();
  for (int32_t i = 0; i < n; ++i) centroid += V.row(loop[i]).cast<double>();
  return centroid / n;
}

// Twice the area of the faces that close the loop.
double closingDoubleArea(const VerticesRef& V, const int32_t* loop, int32_t n) {
  const auto corner = [&V](int32_t v) { return Eigen::RowVector3d(V.row(v).cast<double>()); };
  if (n == 3) return (corner(loop[1]) - corner(loop[0])).cross(corner(loop[2]) - corner(loop[0])).norm();
  const Eigen::RowVector3d hub = loopCentroid(V, loop, n);
  double area = 0;
  for (int32_t i = 0; i < n; ++i) area += (corner(loop[i]) - hub).cross(corner(loop[(i + 1) % n]) - hub).norm();
  return area;
}

// Marks unsound every body whose gaps look left open on purpose rather
// than cracked: a body whose gaps would take more than a quarter of its
// closed surface to close (a cup, a sheet, a lone facet), or that has
// several gaps one of which takes more than a hundredth (the two ends of a
// tube). The layers take such a surface as it is.
constexpr double kLargestGapsShare = 0.25;
constexpr double kLargestShareOfOneOfSeveralGaps = 0.01;

void markBodiesOpenOnPurpose(const VerticesRef& V, const Bodies& bodies, const BorderLoops& loops) {
  struct Gaps {
    double surface = 0, closing = 0, largest = 0;
    int count = 0;
  };
  std::vector<Gaps> gaps(bodies.unsound.size());
  for (Eigen::Index f = 0; f < bodies.F.rows(); ++f)
    if (bodies.takesPart(f)) gaps[bodies.body(f)].surface += doubleArea(V, bodies.F, f);
  for (size_t loop = 0; loop < loops.body.size(); ++loop) {
    Gaps& body = gaps[loops.body[loop]];
    const double closing =
        closingDoubleArea(V, loops.vertices.data() + loops.start[loop], loops.start[loop + 1] - loops.start[loop]);
    body.closing += closing;
    body.largest = std::max(body.largest, closing);
    ++body.count;
  }
  for (size_t body = 0; body < gaps.size(); ++body) {
    const Gaps& g = gaps[body];
    const double closed = g.surface + g.closing;
    if (g.closing > kLargestGapsShare * closed || (g.count > 1 && g.largest > kLargestShareOfOneOfSeveralGaps * closed))
      bodies.unsound[body] = 1;
  }
}

struct Assembled {
  MendedMesh mesh;
  std::vector<int32_t> faceBody;  // per face: the body it mends, or -1
};

// The given vertex rows, then one new vertex per loop of more than three.
// The faces: every kept face (those of bodies mended as welded and turned,
// those of unsound bodies as given), then the faces closing each loop of a
// mended body: one face on a loop of three, else a fan around the loop's
// centroid, each running its border edge the other way.
Assembled assemble(const VerticesRef& V, const FacesRef& givenF, const KeptFaces& kept, const Bodies& bodies,
                   const std::vector<uint8_t>& turned, const BorderLoops& loops) {
  const auto mended = [&bodies](int32_t body) { return !bodies.unsound[body]; };
  std::vector<int32_t> faces;
  std::vector<int32_t> faceBody;
  const auto addFace = [&faces, &faceBody](int32_t a, int32_t b, int32_t c, int32_t body) {
    faces.insert(faces.end(), {a, b, c});
    faceBody.push_back(body);
  };
  const MatrixX3i& F = bodies.F;
  for (Eigen::Index f = 0; f < F.rows(); ++f) {
    const int32_t body = bodies.body(f);
    if (!bodies.selected[f] || !mended(body)) {
      const auto given = givenF.row(kept.given[f]);
      addFace(given(0), given(1), given(2), -1);
    } else if (!repeatsVertex(F, f)) {
      if (turned[f])
        addFace(F(f, 0), F(f, 2), F(f, 1), body);
      else
        addFace(F(f, 0), F(f, 1), F(f, 2), body);
    }
  }
  std::vector<Eigen::RowVector3f> added;
  for (size_t loop = 0; loop < loops.body.size(); ++loop) {
    if (!mended(loops.body[loop])) continue;
    const int32_t* v = loops.vertices.data() + loops.start[loop];
    const int32_t n = loops.start[loop + 1] - loops.start[loop];
    if (n == 3) {
      addFace(v[0], v[2], v[1], loops.body[loop]);
      continue;
    }
    const auto hub = static_cast<int32_t>(V.rows() + static_cast<Eigen::Index>(added.size()));
    added.push_back(loopCentroid(V, v, n).cast<float>());
    for (int32_t i = 0; i < n; ++i) addFace(v[(i + 1) % n], v[i], hub, loops.body[loop]);
  }
  Assembled result;
  result.mesh.V.resize(V.rows() + static_cast<Eigen::Index>(added.size()), 3);
  result.mesh.V.topRows(V.rows()) = V;
  for (size_t i = 0; i < added.size(); ++i) result.mesh.V.row(V.rows() + static_cast<Eigen::Index>(i)) = added[i];
  result.mesh.F = kernels::MapFaces(faces.data(), static_cast<Eigen::Index>(faceBody.size()));
  result.faceBody = std::move(faceBody);
  return result;
}

// Marks unsound every mended body whose faces do not make a closed,
// manifold component of the assembled mesh. Returns whether one was marked.
bool markBodiesLeftOpen(const Assembled& assembled, std::vector<uint8_t>& unsound) {
  Eigen::VectorXi component;
  std::vector<kernels::ComponentEdgeUse> use;
  kernels::facet_components(assembled.mesh.F, assembled.mesh.V.rows(), component, use);
  bool marked = false;
  for (Eigen::Index f = 0; f < component.size(); ++f) {
    const int32_t body = assembled.faceBody[f];
    if (body < 0 || unsound[body] || (use[component(f)].closed && use[component(f)].manifold)) continue;
    unsound[body] = 1;
    marked = true;
  }
  return marked;
}

}  // namespace

std::optional<MendedMesh> mendBodies(const kernels::VerticesRef& V, const kernels::FacesRef& F) {
  FaceBodies bodies;
  kernels::facet_components(F, V.rows(), bodies.bodyOfFace, bodies.edgeUse);
  return mendBodies(V, F, bodies);
}

std::optional<MendedMesh> mendBodies(const kernels::VerticesRef& V, const kernels::FacesRef& F,
                                     const FaceBodies& given) {
  const bool dropsFaces = anyFaceRepeatsVertex(F, V.rows());
  if (!dropsFaces && allClosed(given.edgeUse)) return std::nullopt;
  KeptFaces kept = dropFacesRepeatingVertex(F);
  Eigen::VectorXi component = given.bodyOfFace;
  std::vector<kernels::ComponentEdgeUse> use = given.edgeUse;
  int bodyCount =
      dropsFaces ? kernels::facet_components(kept.F, V.rows(), component, use) : static_cast<int>(use.size());

  // The faces of open bodies: weld their seams, then take the bodies again.
  std::vector<uint8_t> selected(kept.given.size());
  for (size_t f = 0; f < selected.size(); ++f) selected[f] = !use[component(static_cast<Eigen::Index>(f))].closed;
  std::vector<int32_t> opposite = pairHalfEdges(kept.F, V.rows(), selected);
  if (weldBorderVertices(V, kept.F, selected, opposite)) {
    bodyCount = kernels::facet_components(kept.F, V.rows(), component);
    std::vector<uint8_t> reached(static_cast<size_t>(bodyCount), 0);
    for (size_t f = 0; f < selected.size(); ++f)
      if (selected[f]) reached[component(static_cast<Eigen::Index>(f))] = 1;
    for (size_t f = 0; f < selected.size(); ++f) selected[f] = reached[component(static_cast<Eigen::Index>(f))];
    opposite = pairHalfEdges(kept.F, V.rows(), selected);
  }

  std::vector<uint8_t> unsound(static_cast<size_t>(bodyCount), 0);
  const Bodies bodies{kept.F, component, selected, opposite, unsound};
  const std::vector<uint8_t> turned = orientFaces(V, bodies);
  const BorderLoops loops = traceBorderLoops(bodies, turned, V.rows());
  markBodiesOpenOnPurpose(V, bodies, loops);
  Assembled assembled = assemble(V, F, kept, bodies, turned, loops);
  while (markBodiesLeftOpen(assembled, unsound)) assembled = assemble(V, F, kept, bodies, turned, loops);

  bool mendsBody = false;
  for (size_t f = 0; f < selected.size(); ++f)
    mendsBody = mendsBody || (selected[f] && !unsound[component(static_cast<Eigen::Index>(f))]);
  if (!dropsFaces && !mendsBody) return std::nullopt;
  return std::move(assembled.mesh);
}

}  // namespace volcore
