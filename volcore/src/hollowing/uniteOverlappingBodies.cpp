#include "hollowing/uniteOverlappingBodies.h"

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>

#include <Eigen/Geometry>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <optional>
#include <tuple>
#include <utility>

#include "hollowing/AttemptShares.h"
#include "hollowing/DisjointSets.h"
#include "hollowing/meetingUnion.h"
#include "hollowing/wholeBodyUnion.h"
#include "parallel/parallel_for_loop.h"

namespace volcore {

namespace {

// Exact predicates for the tests of faces that meet or cross.
using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;

// Share of the progress reported once the bodies are found, checked and
// matched; the unions take the rest.
constexpr int kPercentBeforeUnions = 20;

// One component of faces joined through edges.
struct Component {
  std::array<float, 3> low{};
  std::array<float, 3> high{};
  // Six times the enclosed volume, from the faces' tetrahedra with the origin.
  double volume6 = 0;
  size_t faceCount = 0;
  // Every edge used as often one way as the other.
  bool closed = false;
  // Every edge used by exactly two faces, once each way.
  bool manifold = false;
};

const float* cornerPoint(const float* positions, const int32_t* indices, size_t face, int k) {
  return positions + 3 * static_cast<size_t>(indices[3 * face + k]);
}

Kernel::Triangle_3 triangleOf(const float* positions, const int32_t* indices, size_t face) {
  const auto corner = [&](int k) {
    const float* p = cornerPoint(positions, indices, face, k);
    return Kernel::Point_3(p[0], p[1], p[2]);
  };
  return {corner(0), corner(1), corner(2)};
}

Eigen::AlignedBox3f faceBox(const float* positions, const int32_t* indices, size_t face) {
  Eigen::AlignedBox3f box;
  for (int k = 0; k < 3; ++k) box.extend(Eigen::Vector3f(cornerPoint(positions, indices, face, k)));
  return box;
}

// The box and six times the volume of some faces.
struct FacesExtent {
  std::array<float, 3> low{INFINITY, INFINITY, INFINITY};
  std::array<float, 3> high{-INFINITY, -INFINITY, -INFINITY};
  double volume6 = 0;
  size_t faceCount = 0;

  void Add(const float* a, const float* b, const float* c) {
    ++faceCount;
    for (const float* p : {a, b, c}) {
      for (int i = 0; i < 3; ++i) {
        low[i] = std::min(low[i], p[i]);
        high[i] = std::max(high[i], p[i]);
      }
    }
    volume6 += double(a[0]) * (double(b[1]) * c[2] - double(b[2]) * c[1]) -
               double(a[1]) * (double(b[0]) * c[2] - double(b[2]) * c[0]) +
               double(a[2]) * (double(b[0]) * c[1] - double(b[1]) * c[0]);
  }

  void Add(const FacesExtent& other) {
    for (int i = 0; i < 3; ++i) {
      low[i] = std::min(low[i], other.low[i]);
      high[i] = std::max(high[i], other.high[i]);
    }
    volume6 += other.volume6;
    faceCount += other.faceCount;
  }
};

// Per component, the extent of its faces, summed over a fixed number of
// chunks of faces in parallel and then in the chunks' order (the same sums
// on any number of threads).
std::vector<FacesExtent> extentsOf(const float* positions, const int32_t* indices, size_t triangleCount,
                                   const std::vector<int32_t>& label, size_t componentCount) {
  constexpr unsigned kChunks = 64;
  std::vector<std::vector<FacesExtent>> partial(kChunks);
  parallel_for_loop(
      kChunks,
      [&](int begin, int end) {
        for (int chunk = begin; chunk < end; ++chunk) {
          std::vector<FacesExtent>& extents = partial[static_cast<size_t>(chunk)];
          extents.resize(componentCount);
          const size_t first = triangleCount * static_cast<size_t>(chunk) / kChunks;
          const size_t last = triangleCount * static_cast<size_t>(chunk + 1) / kChunks;
          for (size_t t = first; t < last; ++t) {
            extents[static_cast<size_t>(label[t])].Add(cornerPoint(positions, indices, t, 0),
                                                       cornerPoint(positions, indices, t, 1),
                                                       cornerPoint(positions, indices, t, 2));
          }
        }
      },
      true);
  std::vector<FacesExtent> total(componentCount);
  for (const std::vector<FacesExtent>& extents : partial) {
    for (size_t c = 0; c < componentCount; ++c) total[c].Add(extents[c]);
  }
  return total;
}

// The components with their boxes and volumes.
std::vector<Component> componentsOf(const float* positions, const int32_t* indices, size_t triangleCount,
                                    const FaceComponents& faceComponents) {
  std::vector<Component> components(faceComponents.Count());
  const std::vector<FacesExtent> extents =
      extentsOf(positions, indices, triangleCount, faceComponents.componentOfFace, components.size());
  for (size_t c = 0; c < components.size(); ++c) {
    components[c].closed = faceComponents.closed[c] != 0;
    components[c].manifold = faceComponents.manifold[c] != 0;
    components[c].low = extents[c].low;
    components[c].high = extents[c].high;
    components[c].volume6 = extents[c].volume6;
    components[c].faceCount = extents[c].faceCount;
  }
  return components;
}

bool boxesOverlap(const Component& a, const Component& b) {
  for (int i = 0; i < 3; ++i) {
    if (a.high[i] < b.low[i] || b.high[i] < a.low[i]) return false;
  }
  return true;
}

CGAL::Bbox_3 boxOf(const Component& component) {
  return {component.low[0],  component.low[1],  component.low[2],
          component.high[0], component.high[1], component.high[2]};
}

// The bodies (components of positive volume, and open ones, which bound no
// volume of either sign).
struct OverlappingBodies {
  // Those whose box overlaps another body's, in increasing order.
  std::vector<size_t> bodies;
  // Per component, the box of the boxes of the other bodies its box
  // overlaps (empty for the others): a face outside it meets none of them.
  std::vector<CGAL::Bbox_3> reach;
  // Per component, the other bodies its box overlaps.
  std::vector<std::vector<size_t>> others;
};

OverlappingBodies bodiesWithOverlappingBoxes(const std::vector<Component>& components) {
  std::vector<size_t> bodies;
  for (size_t i = 0; i < components.size(); ++i) {
    if (components[i].volume6 > 0 || !components[i].closed) bodies.push_back(i);
  }
  std::sort(bodies.begin(), bodies.end(),
            [&](size_t a, size_t b) { return components[a].low[0] < components[b].low[0]; });
  OverlappingBodies result;
  result.reach.resize(components.size());
  result.others.resize(components.size());
  std::vector<bool> paired(components.size(), false);
  for (size_t i = 0; i < bodies.size(); ++i) {
    const Component& a = components[bodies[i]];
    for (size_t j = i + 1; j < bodies.size() && components[bodies[j]].low[0] <= a.high[0]; ++j) {
      const Component& b = components[bodies[j]];
      if (!boxesOverlap(a, b)) continue;
      paired[bodies[i]] = paired[bodies[j]] = true;
      result.reach[bodies[i]] += boxOf(b);
      result.reach[bodies[j]] += boxOf(a);
      result.others[bodies[i]].push_back(bodies[j]);
      result.others[bodies[j]].push_back(bodies[i]);
    }
  }
  for (size_t i = 0; i < components.size(); ++i) {
    if (paired[i]) result.bodies.push_back(i);
  }
  return result;
}

// What one pass over the faces of the bodies whose boxes overlap tells.
struct NearFaces {
  // Per component, its faces whose boxes meet the box of another of the
  // bodies, in increasing order: the only faces that can meet another body.
  // The rest of a large body is left out of every later test.
  std::vector<std::vector<int32_t>> near;
  // Per component, whether its corners are all finite.
  std::vector<uint8_t> finite;
};

// The model's faces, in this many chunks, are looked at in parallel.
constexpr unsigned kFaceChunks = 64;

NearFaces facesNearOtherBodies(const std::vector<Component>& components, const std::vector<int32_t>& bodyOfFace,
                               const float* positions, const int32_t* indices, const OverlappingBodies& overlapping) {
  std::vector<std::vector<CGAL::Bbox_3>> otherBoxes(components.size());
  for (const size_t body : overlapping.bodies) {
    for (const size_t other : overlapping.others[body]) otherBoxes[body].push_back(boxOf(components[other]));
  }
  // Per chunk, its near faces by body, and the bodies with corners that are
  // not finite.
  std::vector<std::vector<std::pair<int32_t, int32_t>>> found(kFaceChunks);
  std::vector<std::vector<int32_t>> notFinite(kFaceChunks);
  const size_t faceCount = bodyOfFace.size();
  parallel_for_loop(
      kFaceChunks,
      [&](int begin, int end) {
        for (int chunk = begin; chunk < end; ++chunk) {
          const size_t first = faceCount * static_cast<size_t>(chunk) / kFaceChunks;
          const size_t last = faceCount * static_cast<size_t>(chunk + 1) / kFaceChunks;
          for (size_t face = first; face < last; ++face) {
            const int32_t body = bodyOfFace[face];
            const std::vector<CGAL::Bbox_3>& others = otherBoxes[static_cast<size_t>(body)];
            if (others.empty()) continue;
            const Eigen::AlignedBox3f box = faceBox(positions, indices, face);
            if (!box.min().allFinite() || !box.max().allFinite()) notFinite[static_cast<size_t>(chunk)].push_back(body);
            const CGAL::Bbox_3 bbox(box.min().x(), box.min().y(), box.min().z(), box.max().x(), box.max().y(),
                                    box.max().z());
            const auto meets = [&](const CGAL::Bbox_3& other) { return CGAL::do_overlap(bbox, other); };
            if (meets(overlapping.reach[static_cast<size_t>(body)]) &&
                std::any_of(others.begin(), others.end(), meets)) {
              found[static_cast<size_t>(chunk)].emplace_back(body, static_cast<int32_t>(face));
            }
          }
        }
      },
      true);
  NearFaces result;
  result.near.resize(components.size());
  result.finite.assign(components.size(), 1);
  for (unsigned chunk = 0; chunk < kFaceChunks; ++chunk) {
    for (const auto& [body, face] : found[chunk]) result.near[static_cast<size_t>(body)].push_back(face);
    for (const int32_t body : notFinite[chunk]) result.finite[static_cast<size_t>(body)] = 0;
  }
  return result;
}

// The faces of the given components, in increasing order.
std::vector<int32_t> facesOfComponents(const std::vector<int32_t>& bodyOfFace, const std::vector<uint8_t>& chosen) {
  std::vector<int32_t> faces;
  for (size_t face = 0; face < bodyOfFace.size(); ++face) {
    if (chosen[static_cast<size_t>(bodyOfFace[face])]) faces.push_back(static_cast<int32_t>(face));
  }
  return faces;
}

// A face by its corners' coordinates from its lowest corner on, in their
// order round the face: the same for a face and its copy, whichever corner
// the copy starts from.
using CornerPoints = std::array<std::array<float, 3>, 3>;

CornerPoints cornerPointsOf(const float* positions, const int32_t* indices, size_t face) {
  CornerPoints corners{};
  for (int k = 0; k < 3; ++k) std::copy_n(cornerPoint(positions, indices, face, k), 3, corners[k].begin());
  std::rotate(corners.begin(), std::min_element(corners.begin(), corners.end()), corners.end());
  return corners;
}

// Per component, the body among `bodies` that it repeats exactly, or -1: a
// body whose faces are those of a lower-numbered one, corner for corner (in
// any order, each from any of its corners, facing the same way). A copy adds
// nothing to a union, and the corefinement may take a surface lying wholly
// in another's for one crossing itself. Only bodies of one box and one
// number of faces are compared, face by face.
std::vector<int32_t> originalsOfCopies(const std::vector<Component>& components, const std::vector<size_t>& bodies,
                                       const std::vector<int32_t>& bodyOfFace, const float* positions,
                                       const int32_t* indices) {
  std::vector<int32_t> originalOf(components.size(), -1);
  const auto shape = [&](size_t body) {
    const Component& c = components[body];
    return std::tuple(c.faceCount, c.low, c.high);
  };
  std::vector<size_t> sorted = bodies;
  std::sort(sorted.begin(), sorted.end(),
            [&](size_t a, size_t b) { return std::tuple(shape(a), a) < std::tuple(shape(b), b); });
  std::vector<uint8_t> alike(components.size(), 0);
  bool anyAlike = false;
  for (size_t i = 0; i + 1 < sorted.size(); ++i) {
    if (shape(sorted[i]) != shape(sorted[i + 1])) continue;
    alike[sorted[i]] = alike[sorted[i + 1]] = 1;
    anyAlike = true;
  }
  if (!anyAlike) return originalOf;
  std::vector<std::vector<CornerPoints>> faces(components.size());
  for (size_t face = 0; face < bodyOfFace.size(); ++face) {
    const auto body = static_cast<size_t>(bodyOfFace[face]);
    if (alike[body]) faces[body].push_back(cornerPointsOf(positions, indices, face));
  }
  for (size_t first = 0; first < sorted.size();) {
    size_t end = first + 1;
    while (end < sorted.size() && shape(sorted[end]) == shape(sorted[first])) ++end;
    if (end - first > 1) {
      // The bodies of one shape by their faces, then by number: a copy
      // follows the lowest-numbered body of its faces.
      std::vector<size_t> run(sorted.begin() + static_cast<std::ptrdiff_t>(first),
                              sorted.begin() + static_cast<std::ptrdiff_t>(end));
      for (const size_t body : run) std::sort(faces[body].begin(), faces[body].end());
      std::sort(run.begin(), run.end(),
                [&](size_t a, size_t b) { return std::tie(faces[a], a) < std::tie(faces[b], b); });
      for (size_t i = 1, original = run[0]; i < run.size(); ++i) {
        if (faces[run[i]] == faces[original])
          originalOf[run[i]] = static_cast<int32_t>(original);
        else
          original = run[i];
      }
    }
    first = end;
  }
  return originalOf;
}

// Whether two faces of one body cross each other: faces apart meet at all,
// faces sharing one corner meet beyond it (the edge of either across from
// that corner meets the other). Faces sharing an edge are not taken as
// crossing, nor faces sharing a corner of a face of no area: a face along
// the edge of two others (a, m, b with m on a-b) makes the faces on either
// side touch at m.
bool facesCross(const float* positions, const int32_t* indices, size_t f, size_t g,
                const std::vector<int32_t>& degenerateCorners) {
  const int32_t* x = indices + 3 * f;
  const int32_t* y = indices + 3 * g;
  int shared = 0, xShared = -1, yShared = -1;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      if (x[i] != y[j]) continue;
      ++shared;
      xShared = i;
      yShared = j;
    }
  }
  if (shared > 1) return false;
  const Kernel::Triangle_3 tx = triangleOf(positions, indices, f), ty = triangleOf(positions, indices, g);
  if (tx.is_degenerate() || ty.is_degenerate()) return false;
  if (shared == 0) return CGAL::do_intersect(tx, ty);
  if (std::binary_search(degenerateCorners.begin(), degenerateCorners.end(), x[xShared])) return false;
  const auto across = [](const Kernel::Triangle_3& t, int corner) {
    return Kernel::Segment_3(t.vertex(corner + 1), t.vertex(corner + 2));
  };
  return CGAL::do_intersect(across(tx, xShared), ty) || CGAL::do_intersect(across(ty, yShared), tx);
}

// Two faces of different bodies that meet, the lower face first, and
// whether they lie in one plane.
struct FacePair {
  int32_t face;
  int32_t other;
  bool coplanar;
};

// What the tree tells of the faces near other bodies.
struct NearFaceTests {
  // The faces of closed bodies that meet a face of another closed body,
  // each pair once.
  std::vector<FacePair> meetings;
  // Per component, whether two of its faces that may meet another body cross
  // each other, and whether it has faces of no area among or beside them.
  std::vector<uint8_t> crossesItself;
  std::vector<uint8_t> hasFacesOfNoArea;
};

// Tests every near face of a closed body against the faces whose boxes its
// box meets, through the query tree, in parallel: against the faces of other
// closed bodies for meeting them, and, when it meets any box of theirs,
// against the faces of its own body for crossing them.
NearFaceTests testNearFaces(const std::vector<Component>& components, const std::vector<int32_t>& bodyOfFace,
                            const std::vector<uint8_t>& closed, const float* positions, const int32_t* indices,
                            const std::vector<int32_t>& nearList, const kernels::AABB& tree) {
  NearFaceTests tests;
  tests.crossesItself.assign(components.size(), 0);
  tests.hasFacesOfNoArea.assign(components.size(), 0);
  const unsigned chunks = std::max(1u, std::min(64u, static_cast<unsigned>(nearList.size() / 256)));
  std::vector<std::vector<FacePair>> found(chunks);
  std::vector<std::vector<int32_t>> crossing(chunks), withFacesOfNoArea(chunks);
  parallel_for_loop(
      chunks,
      [&](int begin, int end) {
        std::vector<int32_t> boxed, degenerateCorners;
        for (int chunk = begin; chunk < end; ++chunk) {
          const size_t first = nearList.size() * static_cast<size_t>(chunk) / chunks;
          const size_t last = nearList.size() * static_cast<size_t>(chunk + 1) / chunks;
          for (size_t i = first; i < last; ++i) {
            const auto face = static_cast<size_t>(nearList[i]);
            const int32_t body = bodyOfFace[face];
            boxed.clear();
            tree.faces_meeting_box(faceBox(positions, indices, face), boxed);
            bool nearOther = false;
            for (const int32_t other : boxed) {
              const int32_t otherBody = bodyOfFace[static_cast<size_t>(other)];
              if (otherBody == body || !closed[static_cast<size_t>(otherBody)]) continue;
              nearOther = true;
              if (other < static_cast<int32_t>(face)) continue;
              const Kernel::Triangle_3 x = triangleOf(positions, indices, face);
              const Kernel::Triangle_3 y = triangleOf(positions, indices, static_cast<size_t>(other));
              // A face of no area bounds nothing, and the exact test does
              // not take it.
              if (x.is_degenerate() || y.is_degenerate() || !CGAL::do_intersect(x, y)) continue;
              const bool coplanar = CGAL::coplanar(x.vertex(0), x.vertex(1), x.vertex(2), y.vertex(0)) &&
                                    CGAL::coplanar(x.vertex(0), x.vertex(1), x.vertex(2), y.vertex(1)) &&
                                    CGAL::coplanar(x.vertex(0), x.vertex(1), x.vertex(2), y.vertex(2));
              found[chunk].push_back({static_cast<int32_t>(face), other, coplanar});
            }
            if (!nearOther) continue;
            degenerateCorners.clear();
            for (const int32_t other : boxed) {
              if (bodyOfFace[static_cast<size_t>(other)] != body ||
                  !triangleOf(positions, indices, static_cast<size_t>(other)).is_degenerate()) {
                continue;
              }
              degenerateCorners.insert(degenerateCorners.end(), indices + 3 * other, indices + 3 * other + 3);
              withFacesOfNoArea[chunk].push_back(body);
            }
            std::sort(degenerateCorners.begin(), degenerateCorners.end());
            for (const int32_t other : boxed) {
              if (other == static_cast<int32_t>(face) || bodyOfFace[static_cast<size_t>(other)] != body) continue;
              if (facesCross(positions, indices, face, static_cast<size_t>(other), degenerateCorners)) {
                crossing[chunk].push_back(body);
                break;
              }
            }
          }
        }
      },
      true);
  for (unsigned chunk = 0; chunk < chunks; ++chunk) {
    tests.meetings.insert(tests.meetings.end(), found[chunk].begin(), found[chunk].end());
    for (const int32_t body : crossing[chunk]) tests.crossesItself[static_cast<size_t>(body)] = 1;
    for (const int32_t body : withFacesOfNoArea[chunk]) tests.hasFacesOfNoArea[static_cast<size_t>(body)] = 1;
  }
  return tests;
}

// Where the surfaces of bodies meet (touch or cross).
struct Meetings {
  // The faces that meet a face of another body, in increasing order.
  std::vector<size_t> faces;
  // Every two bodies whose surfaces meet, the lower body first, in
  // increasing order.
  std::vector<std::pair<int32_t, int32_t>> bodies;
  // The bodies with a face lying in the plane of another body's face that
  // it meets.
  std::vector<uint8_t> meetInAPlane;
  // Per body, how many pairs of meeting faces it has a face in.
  std::vector<size_t> facePairs;
};

// The meetings between usable bodies, those bodies joined in `groups`.
Meetings meetingsOfUsableBodies(const std::vector<FacePair>& pairs, const std::vector<int32_t>& bodyOfFace,
                                const std::vector<uint8_t>& usable, DisjointSets& groups) {
  Meetings meetings;
  meetings.meetInAPlane.assign(usable.size(), 0);
  meetings.facePairs.assign(usable.size(), 0);
  for (const FacePair& pair : pairs) {
    const int32_t a = bodyOfFace[static_cast<size_t>(pair.face)], b = bodyOfFace[static_cast<size_t>(pair.other)];
    if (!usable[static_cast<size_t>(a)] || !usable[static_cast<size_t>(b)]) continue;
    groups.Join(static_cast<size_t>(a), static_cast<size_t>(b));
    if (pair.coplanar)
      meetings.meetInAPlane[static_cast<size_t>(a)] = meetings.meetInAPlane[static_cast<size_t>(b)] = 1;
    ++meetings.facePairs[static_cast<size_t>(a)];
    ++meetings.facePairs[static_cast<size_t>(b)];
    meetings.faces.push_back(pair.face);
    meetings.faces.push_back(pair.other);
    meetings.bodies.emplace_back(std::min(a, b), std::max(a, b));
  }
  std::sort(meetings.faces.begin(), meetings.faces.end());
  meetings.faces.erase(std::unique(meetings.faces.begin(), meetings.faces.end()), meetings.faces.end());
  std::sort(meetings.bodies.begin(), meetings.bodies.end());
  meetings.bodies.erase(std::unique(meetings.bodies.begin(), meetings.bodies.end()), meetings.bodies.end());
  return meetings;
}

// The faces of the group's bodies near other bodies, those of them that
// meet another body's face, the group's bodies that meet, and how many
// faces and pairs of meeting faces they have.
BodyGroupFaces groupFaces(const std::vector<size_t>& group, const std::vector<Component>& components,
                          const std::vector<std::vector<int32_t>>& nearFaces, const Meetings& meetings) {
  BodyGroupFaces faces;
  for (const size_t body : group) {
    faces.near.insert(faces.near.end(), nearFaces[body].begin(), nearFaces[body].end());
    faces.faceCount += components[body].faceCount;
    faces.meetingFacePairs += meetings.facePairs[body];
  }
  faces.meetingFacePairs /= 2;
  std::sort(faces.near.begin(), faces.near.end());
  std::set_intersection(faces.near.begin(), faces.near.end(), meetings.faces.begin(), meetings.faces.end(),
                        std::back_inserter(faces.meeting));
  for (const auto& pair : meetings.bodies) {
    if (std::binary_search(group.begin(), group.end(), static_cast<size_t>(pair.first))) {
      faces.meetingBodies.push_back(pair);
    }
  }
  return faces;
}

// The faces of each body of the group.
std::vector<std::vector<int32_t>> facesOfBodies(const std::vector<size_t>& group,
                                                const std::vector<int32_t>& bodyOfFace, size_t componentCount) {
  std::vector<int32_t> place(componentCount, -1);
  for (size_t i = 0; i < group.size(); ++i) place[group[i]] = static_cast<int32_t>(i);
  std::vector<std::vector<int32_t>> faces(group.size());
  for (size_t face = 0; face < bodyOfFace.size(); ++face) {
    const int32_t i = place[static_cast<size_t>(bodyOfFace[face])];
    if (i >= 0) faces[static_cast<size_t>(i)].push_back(static_cast<int32_t>(face));
  }
  return faces;
}

// The meetings of the group's bodies by their places in the group.
std::vector<std::pair<size_t, size_t>> meetingsByPlace(const std::vector<size_t>& group,
                                                       const std::vector<std::pair<int32_t, int32_t>>& meetings) {
  const auto place = [&](int32_t body) {
    return static_cast<size_t>(std::lower_bound(group.begin(), group.end(), static_cast<size_t>(body)) - group.begin());
  };
  std::vector<std::pair<size_t, size_t>> places;
  places.reserve(meetings.size());
  for (const auto& [a, b] : meetings) places.emplace_back(place(a), place(b));
  return places;
}

// The copies of bodies, by the group of the body each repeats.
struct CopiesByGroup {
  // Per group root, the copies and their faces, each in increasing order.
  std::vector<std::vector<size_t>> bodies;
  std::vector<std::vector<int32_t>> faces;
};

CopiesByGroup copiesByGroup(const std::vector<int32_t>& originalOf, const std::vector<int32_t>& bodyOfFace,
                            DisjointSets& groups) {
  CopiesByGroup copies;
  copies.bodies.resize(originalOf.size());
  copies.faces.resize(originalOf.size());
  std::vector<int32_t> rootOf(originalOf.size(), -1);
  for (size_t body = 0; body < originalOf.size(); ++body) {
    if (originalOf[body] < 0) continue;
    rootOf[body] = static_cast<int32_t>(groups.Find(static_cast<size_t>(originalOf[body])));
    copies.bodies[static_cast<size_t>(rootOf[body])].push_back(body);
  }
  if (std::all_of(originalOf.begin(), originalOf.end(), [](int32_t original) { return original < 0; })) return copies;
  for (size_t face = 0; face < bodyOfFace.size(); ++face) {
    const int32_t root = rootOf[static_cast<size_t>(bodyOfFace[face])];
    if (root >= 0) copies.faces[static_cast<size_t>(root)].push_back(static_cast<int32_t>(face));
  }
  return copies;
}

// The union dropping the given faces too, each whole (in increasing order).
void droppingAlso(GroupUnion& united, const std::vector<int32_t>& faces) {
  if (faces.empty()) return;
  std::vector<int32_t> dropped;
  dropped.reserve(united.droppedFaces.size() + faces.size());
  std::merge(united.droppedFaces.begin(), united.droppedFaces.end(), faces.begin(), faces.end(),
             std::back_inserter(dropped));
  united.droppedFaces = std::move(dropped);
}

}  // namespace

UnitedBodies uniteOverlappingBodies(const float* positions, size_t vertexCount, const int32_t* indices,
                                    size_t triangleCount, const FaceComponents& faceComponents,
                                    const FaceAdjacency& adjacency, const kernels::AABB& tree,
                                    const std::function<void(int)>& progress) {
  UnitedBodies result;
  if (faceComponents.Count() < 2) return result;
  const std::vector<int32_t>& bodyOfFace = faceComponents.componentOfFace;
  const std::vector<Component> components = componentsOf(positions, indices, triangleCount, faceComponents);
  const OverlappingBodies overlapping = bodiesWithOverlappingBoxes(components);
  const std::vector<size_t>& bodies = overlapping.bodies;
  if (bodies.empty()) return result;
  progress(5);
  const NearFaces near = facesNearOtherBodies(components, bodyOfFace, positions, indices, overlapping);
  const std::vector<std::vector<int32_t>>& nearFaces = near.near;

  // A union takes closed, manifold bodies of finite corners; a copy of one
  // goes with the body it repeats.
  std::vector<uint8_t> closed(components.size(), 0);
  std::vector<size_t> closedBodies;
  for (const size_t body : bodies) {
    closed[body] = components[body].closed && components[body].manifold && near.finite[body];
    if (closed[body]) closedBodies.push_back(body);
  }
  const std::vector<int32_t> originalOf = originalsOfCopies(components, closedBodies, bodyOfFace, positions, indices);
  std::vector<int32_t> nearList;
  for (const size_t body : closedBodies) {
    if (originalOf[body] >= 0) {
      closed[body] = 0;
      continue;
    }
    nearList.insert(nearList.end(), nearFaces[body].begin(), nearFaces[body].end());
  }
  const NearFaceTests tests = testNearFaces(components, bodyOfFace, closed, positions, indices, nearList, tree);
  progress(15);
  std::vector<uint8_t> usable(components.size(), 0);
  for (const size_t body : bodies) usable[body] = closed[body] && !tests.crossesItself[body];
  DisjointSets groups(components.size());
  const Meetings meetings = meetingsOfUsableBodies(tests.meetings, bodyOfFace, usable, groups);
  progress(kPercentBeforeUnions);

  std::vector<std::vector<size_t>> members(components.size());
  for (const size_t body : overlapping.bodies) {
    if (originalOf[body] < 0) members[groups.Find(body)].push_back(body);
  }
  const CopiesByGroup copies = copiesByGroup(originalOf, bodyOfFace, groups);
  size_t facesToUnite = 0, facesUnited = 0;
  for (const std::vector<size_t>& group : members) {
    if (group.size() > 1) {
      for (const size_t body : group) facesToUnite += nearFaces[body].size();
    }
  }
  const FaceSoup model{positions, vertexCount, indices, triangleCount};
  std::vector<uint8_t> inGroup(components.size(), 0);
  std::vector<GroupUnion> unions;
  std::vector<size_t> leftAsGiven;
  auto nextVertex = static_cast<int32_t>(vertexCount);
  for (size_t root = 0; root < members.size(); ++root) {
    const std::vector<size_t>& group = members[root];
    // A usable body met by its copies alone is their union.
    if (group.size() == 1 && !copies.bodies[root].empty() && usable[group.front()]) {
      unions.push_back({copies.faces[root], {}, {}, {}});
      continue;
    }
    if (group.size() < 2) {
      leftAsGiven.insert(leftAsGiven.end(), group.begin(), group.end());
      leftAsGiven.insert(leftAsGiven.end(), copies.bodies[root].begin(), copies.bodies[root].end());
      continue;
    }
    BodyGroupFaces faces = groupFaces(group, components, nearFaces, meetings);
    faces.bodyOfFace = &bodyOfFace;
    faces.inGroup = &inGroup;
    // Faces of no area near the others are taken out by the union of whole
    // bodies only, and faces of two bodies meeting in one plane are
    // corefined right only when the surfaces are closed.
    const bool wholeBodiesOnly = std::any_of(group.begin(), group.end(), [&](size_t body) {
      return tests.hasFacesOfNoArea[body] != 0 || meetings.meetInAPlane[body] != 0;
    });
    const std::function<void(double)> reportShare = [&](double share) {
      const double done = static_cast<double>(facesUnited) + share * static_cast<double>(faces.near.size());
      progress(kPercentBeforeUnions + static_cast<int>((100 - kPercentBeforeUnions) * done /
                                                       static_cast<double>(std::max<size_t>(facesToUnite, 1))));
    };
    // The union of whole bodies, when the union where they meet cannot be
    // made, runs through what is left of the group's share.
    AttemptShares attempts(reportShare);
    std::optional<GroupUnion> united;
    for (const size_t body : group) inGroup[body] = 1;
    if (!wholeBodiesOnly) united = uniteWhereBodiesMeet(model, faces, tree, adjacency, nextVertex, attempts.Next());
    for (const size_t body : group) inGroup[body] = 0;
    if (!united) {
      std::optional<WholeBodiesUnion> whole =
          uniteWholeBodies(model, facesOfBodies(group, bodyOfFace, components.size()),
                           meetingsByPlace(group, faces.meetingBodies), nextVertex, attempts.Next());
      if (whole) {
        for (const size_t place : whole->leftOut) leftAsGiven.push_back(group[place]);
        united = std::move(whole->united);
      }
    }
    if (united) {
      nextVertex += static_cast<int32_t>(united->addedPoints.size() / 3);
      droppingAlso(*united, copies.faces[root]);
      unions.push_back(std::move(*united));
    } else {
      leftAsGiven.insert(leftAsGiven.end(), group.begin(), group.end());
      leftAsGiven.insert(leftAsGiven.end(), copies.bodies[root].begin(), copies.bodies[root].end());
    }
    reportShare(1);
    facesUnited += faces.near.size();
  }
  std::vector<uint8_t> givenBody(components.size(), 0);
  for (const size_t body : leftAsGiven) givenBody[body] = 1;
  result.facesLeftAsGiven = facesOfComponents(bodyOfFace, givenBody);
  result.unions = std::move(unions);
  return result;
}

bool UnitedBodies::PiecesKnowTheirFaces() const {
  return std::all_of(unions.begin(), unions.end(),
                     [](const GroupUnion& united) { return 3 * united.pieceFaces.size() == united.pieces.size(); });
}

UnitedMesh unitedMeshOf(const FaceSoup& model, const UnitedBodies& united) {
  UnitedMesh result;
  std::vector<uint8_t> dropped(model.triangleCount, 0);
  size_t added = 0, pieces = 0;
  for (const GroupUnion& group : united.unions) {
    for (const int32_t face : group.droppedFaces) dropped[static_cast<size_t>(face)] = 1;
    added += group.addedPoints.size();
    pieces += group.pieces.size();
  }
  result.positions.reserve(3 * model.vertexCount + added);
  result.positions.assign(model.positions, model.positions + 3 * model.vertexCount);
  for (const GroupUnion& group : united.unions) {
    for (const double c : group.addedPoints) result.positions.push_back(static_cast<float>(c));
  }
  std::vector<int32_t> number(model.triangleCount, -1);
  result.indices.reserve(3 * model.triangleCount + pieces);
  for (size_t face = 0; face < model.triangleCount; ++face) {
    if (dropped[face]) continue;
    number[face] = static_cast<int32_t>(result.indices.size() / 3);
    result.indices.insert(result.indices.end(), model.indices + 3 * face, model.indices + 3 * face + 3);
  }
  for (const GroupUnion& group : united.unions) {
    result.indices.insert(result.indices.end(), group.pieces.begin(), group.pieces.end());
  }
  // The faces left as given are never dropped, and keep their order.
  for (const int32_t face : united.facesLeftAsGiven) {
    result.facesLeftAsGiven.push_back(number[static_cast<size_t>(face)]);
  }
  return result;
}

}  // namespace volcore
