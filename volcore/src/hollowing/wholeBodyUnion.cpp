#include "hollowing/wholeBodyUnion.h"

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/corefinement.h>
#include <CGAL/Polygon_mesh_processing/polygon_soup_to_polygon_mesh.h>
#include <CGAL/Polygon_mesh_processing/repair_degeneracies.h>
#include <CGAL/Polygon_mesh_processing/shape_predicates.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/boost/graph/helpers.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <exception>
#include <functional>
#include <iterator>
#include <new>
#include <numeric>
#include <utility>

#include "hollowing/AttemptShares.h"
#include "hollowing/CorefinementSteps.h"
#include "hollowing/DisjointSets.h"
#include "parallel/ParallelThreadCount.h"
#include "parallel/parallel_for_loop.h"

namespace volcore {

namespace {

namespace PMP = CGAL::Polygon_mesh_processing;

// Exact predicates, constructions in double: the corefinement computes the
// points where faces cross exactly and rounds them, which the float output
// does much more coarsely anyway. A union whose rounded surface a later
// union finds crossing itself is refused there (throw_on_self_intersection).
using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using Surface = CGAL::Surface_mesh<Kernel::Point_3>;

// Whether the faces around each vertex make one fan: the fans walked from
// each vertex's half-edge hold every corner.
bool hasOneFanPerVertex(const Surface& surface) {
  size_t corners = 0;
  for (const auto vertex : vertices(surface)) {
    const auto fan = CGAL::halfedges_around_target(surface.halfedge(vertex), surface);
    corners += static_cast<size_t>(std::distance(fan.begin(), fan.end()));
  }
  return corners == 3 * surface.number_of_faces();
}

// The body as a surface mesh, its faces in their order; false when they do
// not make a closed surface with one fan of faces around each vertex.
bool surfaceOf(const FaceSoup& model, const std::vector<int32_t>& faces, Surface& surface) {
  std::vector<int32_t> used;
  used.reserve(3 * faces.size());
  for (const int32_t t : faces) used.insert(used.end(), model.indices + 3 * t, model.indices + 3 * t + 3);
  std::sort(used.begin(), used.end());
  used.erase(std::unique(used.begin(), used.end()), used.end());
  std::vector<Kernel::Point_3> points;
  points.reserve(used.size());
  for (const int32_t v : used) {
    const float* p = model.positions + 3 * static_cast<size_t>(v);
    points.emplace_back(p[0], p[1], p[2]);
  }
  std::vector<std::array<size_t, 3>> polygons;
  polygons.reserve(faces.size());
  const auto local = [&](int32_t v) {
    return static_cast<size_t>(std::lower_bound(used.begin(), used.end(), v) - used.begin());
  };
  for (const int32_t t : faces) {
    const int32_t* corners = model.indices + 3 * static_cast<size_t>(t);
    polygons.push_back({local(corners[0]), local(corners[1]), local(corners[2])});
  }
  // Every edge is used once each way (the body's edge use): the build
  // refuses only a face that would pinch a vertex, which the check finds.
  PMP::polygon_soup_to_polygon_mesh(points, polygons, surface);
  return surface.number_of_faces() == polygons.size() && CGAL::is_closed(surface) && hasOneFanPerVertex(surface);
}

// Takes the faces of no area out of a closed surface; false when some are
// left or the surface is no longer closed.
bool withoutFacesOfNoArea(Surface& surface) {
  const auto degenerate = [&](Surface::Face_index face) { return PMP::is_degenerate_triangle_face(face, surface); };
  const auto faceRange = faces(surface);
  if (std::none_of(faceRange.begin(), faceRange.end(), degenerate)) return true;
  if (!PMP::remove_degenerate_faces(surface)) return false;
  surface.collect_garbage();
  const auto left = faces(surface);
  return std::none_of(left.begin(), left.end(), degenerate) && CGAL::is_closed(surface) &&
         CGAL::is_valid_polygon_mesh(surface);
}

// In a group of at least kManyBodies bodies, those meeting at least
// kManyMeetings others (a raft under hundreds of struts, the figure they hold
// up, struts packed close) are united with the rest at the end. A smaller
// group is united in a few rounds of small surfaces, in the bodies' order.
constexpr size_t kManyBodies = 64;
constexpr size_t kManyMeetings = 16;

// The bodies in clusters to be united first: the bodies meeting many others
// joined through their meetings with each other, and the other bodies joined
// through theirs; each cluster in increasing order. Uniting the clusters
// apart keeps a body that many others meet out of every round: united early,
// its faces cut by all the others would be corefined again in every round.
struct Clusters {
  std::vector<std::vector<size_t>> ofManyMeetings, others;

  // Whether the two sides are united with each other at the end.
  bool UnitesLast() const { return !ofManyMeetings.empty() && !others.empty(); }
};

Clusters clustersOf(size_t bodyCount, const std::vector<std::pair<size_t, size_t>>& meetings) {
  std::vector<size_t> meetingCount(bodyCount, 0);
  for (const auto& [a, b] : meetings) ++meetingCount[a], ++meetingCount[b];
  const auto meetsMany = [&](size_t body) { return bodyCount >= kManyBodies && meetingCount[body] >= kManyMeetings; };
  DisjointSets joined(bodyCount);
  for (const auto& [a, b] : meetings) {
    if (meetsMany(a) == meetsMany(b)) joined.Join(a, b);
  }
  std::vector<std::vector<size_t>> members(bodyCount);
  for (size_t body = 0; body < bodyCount; ++body) members[joined.Find(body)].push_back(body);
  Clusters clusters;
  for (std::vector<size_t>& cluster : members) {
    if (cluster.empty()) continue;
    (meetsMany(cluster.front()) ? clusters.ofManyMeetings : clusters.others).push_back(std::move(cluster));
  }
  return clusters;
}

// Where rounds of unions lie in the work of the whole union: the work done
// before them, each round's work and the whole's, in faces corefined.
struct RoundsPlan {
  double before = 0;
  std::vector<double> rounds;
  double total = 1;

  // The share of the whole done once `done` of round `round` is.
  double ShareAt(size_t round, double done) const {
    double work = before + rounds[round] * done;
    for (size_t r = 0; r < round; ++r) work += rounds[r];
    return std::min(work / total, 1.0);
  }
};

// The work of a round of pairs of the given faces (both surfaces' faces
// each): a round takes the time of the busiest chunk of the loop that unites
// its pairs, T chunks of n / T pairs and the remainder, one on each thread.
double workOfRound(const std::vector<double>& pairFaces) {
  const size_t threads = parallelThreadCount();
  const size_t chunk = pairFaces.size() / threads;
  double busiest = 0, work = 0;
  for (size_t p = 0; p < pairFaces.size(); ++p) {
    work += workOfPair(pairFaces[p]);
    const bool chunkEnds =
        p + 1 == pairFaces.size() || (chunk > 0 && (p + 1) % chunk == 0 && (p + 1) / chunk <= threads);
    if (!chunkEnds) continue;
    busiest = std::max(busiest, work);
    work = 0;
  }
  return busiest;
}

// The work of each round of unionsOf on lists of surfaces of the given
// faces, a union taken to have the faces of both surfaces.
std::vector<double> workOfRounds(std::vector<std::vector<double>> faces) {
  std::vector<double> rounds;
  for (;;) {
    std::vector<double> pairFaces;
    for (std::vector<double>& list : faces) {
      for (size_t i = 0; i + 1 < list.size(); i += 2) pairFaces.push_back(list[i] + list[i + 1]);
      for (size_t i = 0; 2 * i < list.size(); ++i)
        list[i] = list[2 * i] + (2 * i + 1 < list.size() ? list[2 * i + 1] : 0);
      list.resize((list.size() + 1) / 2);
    }
    if (pairFaces.empty()) return rounds;
    rounds.push_back(workOfRound(pairFaces));
  }
}

std::vector<std::vector<double>> facesOf(const std::vector<std::vector<Surface>>& lists) {
  std::vector<std::vector<double>> faces;
  for (const std::vector<Surface>& list : lists) {
    std::vector<double>& counts = faces.emplace_back();
    for (const Surface& surface : list) counts.push_back(static_cast<double>(surface.number_of_faces()));
  }
  return faces;
}

// The union of each list of surfaces: every list's surfaces united in pairs
// side by side, then the pairs' unions in pairs, and so on. Each round
// corefines surfaces of about the size of the whole once, where uniting them
// one by one into a growing surface would corefine it once per body. nullopt
// when a union is not a manifold; throws what CGAL throws (a surface crossing
// itself where bodies meet). shareDone receives the share of the whole done
// as `plan` places the rounds, each round's share spread over its pairs by
// their faces and each pair's over its corefinement's steps, from the
// threads that unite them.
std::optional<std::vector<Surface>> unionsOf(std::vector<std::vector<Surface>> lists, const RoundsPlan& plan,
                                             const std::function<void(double)>& shareDone) {
  // The work done in a round, in millionths of it.
  constexpr double kParts = 1e6;
  for (size_t round = 0;; ++round) {
    std::vector<std::pair<size_t, size_t>> pairs;  // (list, first of the pair)
    std::vector<size_t> pairFaces;
    std::vector<double> pairWork;
    double roundWork = 0;
    for (size_t list = 0; list < lists.size(); ++list) {
      for (size_t i = 0; i + 1 < lists[list].size(); i += 2) {
        pairs.emplace_back(list, i);
        pairFaces.push_back(lists[list][i].number_of_faces() + lists[list][i + 1].number_of_faces());
        pairWork.push_back(workOfPair(static_cast<double>(pairFaces.back())));
        roundWork += pairWork.back();
      }
    }
    if (pairs.empty()) break;
    std::atomic<bool> manifold = true;
    std::atomic<uint64_t> partsDone = 0;
    parallel_for_loop(
        static_cast<unsigned>(pairs.size()),
        [&](int begin, int end) {
          for (int p = begin; p < end; ++p) {
            const double parts = kParts * pairWork[p] / std::max(roundWork, 1.0);
            uint64_t credited = 0;
            const std::function<void(double)> pairDone = [&](double share) {
              const auto now = static_cast<uint64_t>(parts * share);
              if (now > credited) partsDone += now - std::exchange(credited, now);
              shareDone(plan.ShareAt(round, static_cast<double>(partsDone.load()) / kParts));
            };
            std::vector<Surface>& surfaces = lists[pairs[p].first];
            Surface& united = surfaces[pairs[p].second];
            if (!PMP::corefine_and_compute_union(united, surfaces[pairs[p].second + 1], united,
                                                 CGAL::parameters::throw_on_self_intersection(true).visitor(
                                                     CorefinementSteps<Surface>(pairDone, pairFaces[p])))) {
              manifold = false;
            }
            pairDone(1);
          }
        },
        pairs.size() > 1);
    if (!manifold) return std::nullopt;
    for (std::vector<Surface>& surfaces : lists) {
      const size_t left = (surfaces.size() + 1) / 2;
      for (size_t i = 1; i < left; ++i) surfaces[i] = std::move(surfaces[2 * i]);
      surfaces.resize(left);
    }
  }
  std::vector<Surface> unions;
  for (std::vector<Surface>& surfaces : lists) unions.push_back(std::move(surfaces.front()));
  return unions;
}

// The surfaces as one: they lie apart from each other.
Surface joined(std::vector<Surface>::iterator begin, std::vector<Surface>::iterator end) {
  Surface all = std::move(*begin);
  for (auto surface = begin + 1; surface != end; ++surface) all.join(*surface);
  return all;
}

// The union of the bodies' surfaces: each cluster united apart, then the
// clusters of bodies meeting many others, which lie apart, together with all
// the other clusters, which lie apart too. shareDone receives the share of
// the work done, the rounds and the last union weighed by the faces they
// corefine and the threads they run on.
std::optional<Surface> unionOf(std::vector<Surface> surfaces, const Clusters& clusters,
                               const std::function<void(double)>& shareDone) {
  std::vector<std::vector<Surface>> lists;
  double allFaces = 0;
  for (const auto* kind : {&clusters.ofManyMeetings, &clusters.others}) {
    for (const std::vector<size_t>& cluster : *kind) {
      std::vector<Surface>& list = lists.emplace_back();
      for (const size_t body : cluster) {
        allFaces += static_cast<double>(surfaces[body].number_of_faces());
        list.push_back(std::move(surfaces[body]));
      }
    }
  }
  const bool lastPair = clusters.UnitesLast();
  RoundsPlan rounds{0, workOfRounds(facesOf(lists)), 0};
  RoundsPlan last{std::accumulate(rounds.rounds.begin(), rounds.rounds.end(), 0.0), {workOfPair(allFaces)}, 0};
  rounds.total = last.total = std::max(last.before + (lastPair ? last.rounds.front() : 0), 1.0);
  std::optional<std::vector<Surface>> unions = unionsOf(std::move(lists), rounds, shareDone);
  if (!unions) return std::nullopt;
  if (!lastPair) return joined(unions->begin(), unions->end());
  const auto firstOther = unions->begin() + static_cast<std::ptrdiff_t>(clusters.ofManyMeetings.size());
  std::vector<std::vector<Surface>> sides(1);
  sides[0].push_back(joined(unions->begin(), firstOther));
  sides[0].push_back(joined(firstOther, unions->end()));
  unions = unionsOf(std::move(sides), last, shareDone);
  if (!unions) return std::nullopt;
  return std::move(unions->front());
}

// The bodies' surfaces, without their faces of no area, and per body
// whether its surface is closed so.
struct BodySurfaces {
  std::vector<Surface> surfaces;
  std::vector<uint8_t> closed;

  bool AllClosed() const {
    return std::all_of(closed.begin(), closed.end(), [](uint8_t isClosed) { return isClosed != 0; });
  }
};

BodySurfaces surfacesOf(const FaceSoup& model, const std::vector<std::vector<int32_t>>& bodies) {
  BodySurfaces result;
  result.surfaces.resize(bodies.size());
  result.closed.assign(bodies.size(), 0);
  parallel_for_loop(
      static_cast<unsigned>(bodies.size()),
      [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
          result.closed[i] =
              surfaceOf(model, bodies[i], result.surfaces[i]) && withoutFacesOfNoArea(result.surfaces[i]);
        }
      },
      true);
  return result;
}

// The union of the bodies united in the clusters' plan, or nullopt when a
// body does not make a closed surface, CGAL refuses the union, or the union
// is not a closed manifold.
std::optional<Surface> closedUnionOf(const FaceSoup& model, const std::vector<std::vector<int32_t>>& bodies,
                                     const Clusters& clusters, const std::function<void(double)>& shareDone) {
  BodySurfaces surfaces = surfacesOf(model, bodies);
  if (!surfaces.AllClosed()) return std::nullopt;
  std::optional<Surface> united;
  try {
    united = unionOf(std::move(surfaces.surfaces), clusters, shareDone);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    // CGAL refuses the union (a surface crossing itself where bodies meet,
    // a failed check).
    return std::nullopt;
  }
  if (united && !CGAL::is_closed(*united)) return std::nullopt;
  return united;
}

// Unites the body into `united`; false, `united` then undefined, when CGAL
// refuses the union or it is not a closed manifold. shareDone receives the
// share of the corefinement done.
bool unitedWith(Surface& united, Surface& body, const std::function<void(double)>& shareDone) {
  try {
    return PMP::corefine_and_compute_union(
               united, body, united,
               CGAL::parameters::throw_on_self_intersection(true).visitor(
                   CorefinementSteps<Surface>(shareDone, united.number_of_faces() + body.number_of_faces()))) &&
           CGAL::is_closed(united);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return false;
  }
}

// Uniting the bodies one by one corefines the union so far once per body:
// about the bodies' number times their faces, kept to a few seconds.
constexpr size_t kMostLeavingOutWork = 4'000'000;

bool leavingOutIsAffordable(const std::vector<std::vector<int32_t>>& bodies) {
  size_t faces = 0;
  for (const std::vector<int32_t>& body : bodies) faces += body.size();
  return bodies.size() * faces <= kMostLeavingOutWork;
}

// Each body in turn united with the union of those before it; a body that
// is not closed without its faces of no area, or whose union with them
// fails, is left out (its place appended to leftOut). nullopt when fewer
// than two bodies are united. shareDone receives the share of the work
// done, each body's union weighed by the faces corefined so far.
std::optional<Surface> unionLeavingOut(const FaceSoup& model, const std::vector<std::vector<int32_t>>& bodies,
                                       std::vector<size_t>& leftOut, const std::function<void(double)>& shareDone) {
  BodySurfaces surfaces = surfacesOf(model, bodies);
  // Body i's union corefines about the faces of bodies 0 to i.
  std::vector<double> workBefore(bodies.size() + 1, 0);
  size_t facesSoFar = 0;
  for (size_t i = 0; i < bodies.size(); ++i) {
    facesSoFar += bodies[i].size();
    workBefore[i + 1] = workBefore[i] + static_cast<double>(facesSoFar);
  }
  std::optional<Surface> united;
  size_t unitedBodies = 0;
  for (size_t i = 0; i < bodies.size(); ++i) {
    const std::function<void(double)> bodyDone = [&](double share) {
      shareDone((workBefore[i] + (workBefore[i + 1] - workBefore[i]) * share) / std::max(workBefore.back(), 1.0));
    };
    if (!surfaces.closed[i]) {
      leftOut.push_back(i);
    } else if (!united) {
      united = std::move(surfaces.surfaces[i]);
      unitedBodies = 1;
    } else if (Surface attempt = *united; unitedWith(attempt, surfaces.surfaces[i], bodyDone)) {
      united = std::move(attempt);
      ++unitedBodies;
    } else {
      leftOut.push_back(i);
    }
  }
  if (unitedBodies < 2) return std::nullopt;
  return united;
}

}  // namespace

std::optional<WholeBodiesUnion> uniteWholeBodies(const FaceSoup& model, const std::vector<std::vector<int32_t>>& bodies,
                                                 const std::vector<std::pair<size_t, size_t>>& meetings,
                                                 int32_t firstNewVertex, const std::function<void(double)>& shareDone) {
  const Clusters clusters = clustersOf(bodies.size(), meetings);
  // Each retry runs through what is left of the share.
  AttemptShares attempts(shareDone);
  std::optional<Surface> united = closedUnionOf(model, bodies, clusters, attempts.Next());
  if (!united && clusters.UnitesLast()) {
    // CGAL's union of the two sides of the last pair is at times not closed
    // where many bodies touch a body in one plane (posts standing on a
    // raft), though the same bodies united in their order are: unite them
    // so.
    Clusters inOrder{{}, {std::vector<size_t>(bodies.size())}};
    std::iota(inOrder.others.front().begin(), inOrder.others.front().end(), size_t{0});
    united = closedUnionOf(model, bodies, inOrder, attempts.Next());
  }
  WholeBodiesUnion result;
  if (!united && leavingOutIsAffordable(bodies))
    united = unionLeavingOut(model, bodies, result.leftOut, attempts.Next());
  if (!united) return std::nullopt;
  GroupUnion& change = result.united;
  for (size_t i = 0, next = 0; i < bodies.size(); ++i) {
    if (next < result.leftOut.size() && result.leftOut[next] == i) {
      ++next;
      continue;
    }
    change.droppedFaces.insert(change.droppedFaces.end(), bodies[i].begin(), bodies[i].end());
  }
  std::sort(change.droppedFaces.begin(), change.droppedFaces.end());
  std::vector<int32_t> number(united->number_of_vertices() + united->number_of_removed_vertices(), -1);
  int32_t next = firstNewVertex;
  for (const auto vertex : vertices(*united)) {
    const auto& p = united->point(vertex);
    for (const auto& coordinate : {p.x(), p.y(), p.z()}) change.addedPoints.push_back(CGAL::to_double(coordinate));
    number[vertex.idx()] = next++;
  }
  for (const auto face : faces(*united)) {
    for (const auto vertex : vertices_around_face(halfedge(face, *united), *united)) {
      change.pieces.push_back(number[vertex.idx()]);
    }
  }
  return result;
}

}  // namespace volcore
