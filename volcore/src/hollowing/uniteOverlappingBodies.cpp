#include "hollowing/uniteOverlappingBodies.h"

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/box_intersection_d.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <optional>
#include <utility>

#include "hollowing/DisjointSets.h"
#include "hollowing/meetingUnion.h"
#include "hollowing/wholeBodyUnion.h"
#include "kernels/MeshMatrices.h"
#include "kernels/facet_components.h"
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
  std::vector<size_t> faces;
  std::array<float, 3> low{};
  std::array<float, 3> high{};
  // Six times the enclosed volume, from the faces' tetrahedra with the origin.
  double volume6 = 0;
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

// The components, and per face the number of its component.
std::vector<Component> componentsOf(const float* positions, const int32_t* indices, size_t triangleCount,
                                    size_t vertexCount, std::vector<int32_t>& componentOfFace) {
  Eigen::VectorXi label;
  std::vector<kernels::ComponentEdgeUse> edgeUse;
  kernels::facet_components(kernels::MapFaces(indices, static_cast<Eigen::Index>(triangleCount)),
                            static_cast<Eigen::Index>(vertexCount), label, edgeUse);
  componentOfFace.assign(label.data(), label.data() + label.size());
  std::vector<Component> components(edgeUse.size());
  for (size_t i = 0; i < components.size(); ++i) {
    components[i].closed = edgeUse[i].closed;
    components[i].manifold = edgeUse[i].manifold;
  }
  for (size_t t = 0; t < triangleCount; ++t) {
    Component& component = components[static_cast<size_t>(label[static_cast<Eigen::Index>(t)])];
    const float* a = cornerPoint(positions, indices, t, 0);
    const float* b = cornerPoint(positions, indices, t, 1);
    const float* c = cornerPoint(positions, indices, t, 2);
    if (component.faces.empty()) component.low = component.high = {a[0], a[1], a[2]};
    component.faces.push_back(t);
    for (const float* p : {a, b, c}) {
      for (int i = 0; i < 3; ++i) {
        component.low[i] = std::min(component.low[i], p[i]);
        component.high[i] = std::max(component.high[i], p[i]);
      }
    }
    component.volume6 += double(a[0]) * (double(b[1]) * c[2] - double(b[2]) * c[1]) -
                         double(a[1]) * (double(b[0]) * c[2] - double(b[2]) * c[0]) +
                         double(a[2]) * (double(b[0]) * c[1] - double(b[1]) * c[0]);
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
  std::vector<bool> paired(components.size(), false);
  for (size_t i = 0; i < bodies.size(); ++i) {
    const Component& a = components[bodies[i]];
    for (size_t j = i + 1; j < bodies.size() && components[bodies[j]].low[0] <= a.high[0]; ++j) {
      const Component& b = components[bodies[j]];
      if (!boxesOverlap(a, b)) continue;
      paired[bodies[i]] = paired[bodies[j]] = true;
      result.reach[bodies[i]] += boxOf(b);
      result.reach[bodies[j]] += boxOf(a);
    }
  }
  for (size_t i = 0; i < components.size(); ++i) {
    if (paired[i]) result.bodies.push_back(i);
  }
  return result;
}

// Per component, its faces (by their place in the component) whose boxes
// meet the box of another of the bodies: the only faces that can meet
// another body. The rest of a large body is left out of every later test.
std::vector<std::vector<size_t>> facesNearOtherBodies(const std::vector<Component>& components, const float* positions,
                                                      const int32_t* indices, const OverlappingBodies& overlapping) {
  const std::vector<size_t>& bodies = overlapping.bodies;
  // Info: the component, and the face's place in it (or SIZE_MAX for the
  // component's own box).
  using Box = CGAL::Box_intersection_d::Box_with_info_d<double, 3, std::array<size_t, 2>>;
  std::vector<Box> faceBoxes, bodyBoxes;
  for (const size_t body : bodies) {
    bodyBoxes.emplace_back(boxOf(components[body]), std::array<size_t, 2>{body, SIZE_MAX});
    const std::vector<size_t>& faces = components[body].faces;
    for (size_t k = 0; k < faces.size(); ++k) {
      const CGAL::Bbox_3 box = triangleOf(positions, indices, faces[k]).bbox();
      if (CGAL::do_overlap(box, overlapping.reach[body])) faceBoxes.emplace_back(box, std::array<size_t, 2>{body, k});
    }
  }
  std::vector<std::vector<bool>> near(components.size());
  for (const size_t body : bodies) near[body].assign(components[body].faces.size(), false);
  CGAL::box_intersection_d(faceBoxes.begin(), faceBoxes.end(), bodyBoxes.begin(), bodyBoxes.end(),
                           [&](const Box& face, const Box& body) {
                             if (face.info()[0] != body.info()[0]) near[face.info()[0]][face.info()[1]] = true;
                           });
  std::vector<std::vector<size_t>> result(components.size());
  for (const size_t body : bodies) {
    for (size_t k = 0; k < near[body].size(); ++k) {
      if (near[body][k]) result[body].push_back(k);
    }
  }
  return result;
}

// Whether a body's faces bound a volume a union can take: closed and
// manifold, of finite corners.
bool closedBody(const Component& component, const float* positions, const int32_t* indices) {
  if (!component.closed || !component.manifold) return false;
  for (const size_t face : component.faces) {
    for (int k = 0; k < 3; ++k) {
      const float* p = cornerPoint(positions, indices, face, k);
      if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) return false;
    }
  }
  return true;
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

Eigen::AlignedBox3f faceBox(const float* positions, const int32_t* indices, size_t face) {
  Eigen::AlignedBox3f box;
  for (int k = 0; k < 3; ++k) box.extend(Eigen::Vector3f(cornerPoint(positions, indices, face, k)));
  return box;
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
  std::vector<int32_t> faces;
  // Every two bodies whose surfaces meet, the lower body first, in
  // increasing order.
  std::vector<std::pair<int32_t, int32_t>> bodies;
  // The bodies with a face lying in the plane of another body's face that
  // it meets.
  std::vector<uint8_t> meetInAPlane;
};

// The meetings between usable bodies, those bodies joined in `groups`.
Meetings meetingsOfUsableBodies(const std::vector<FacePair>& pairs, const std::vector<int32_t>& bodyOfFace,
                                const std::vector<uint8_t>& usable, DisjointSets& groups) {
  Meetings meetings;
  meetings.meetInAPlane.assign(usable.size(), 0);
  for (const FacePair& pair : pairs) {
    const int32_t a = bodyOfFace[static_cast<size_t>(pair.face)], b = bodyOfFace[static_cast<size_t>(pair.other)];
    if (!usable[static_cast<size_t>(a)] || !usable[static_cast<size_t>(b)]) continue;
    groups.Join(static_cast<size_t>(a), static_cast<size_t>(b));
    if (pair.coplanar)
      meetings.meetInAPlane[static_cast<size_t>(a)] = meetings.meetInAPlane[static_cast<size_t>(b)] = 1;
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
// meet another body's face, and the group's bodies that meet.
BodyGroupFaces groupFaces(const std::vector<size_t>& group, const std::vector<Component>& components,
                          const std::vector<std::vector<size_t>>& nearFaces, const Meetings& meetings) {
  BodyGroupFaces faces;
  for (const size_t body : group) {
    for (const size_t k : nearFaces[body]) faces.near.push_back(static_cast<int32_t>(components[body].faces[k]));
  }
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
                                                const std::vector<Component>& components) {
  std::vector<std::vector<int32_t>> faces;
  for (const size_t body : group) faces.emplace_back(components[body].faces.begin(), components[body].faces.end());
  return faces;
}

}  // namespace

UnitedBodies uniteOverlappingBodies(const float* positions, size_t vertexCount, const int32_t* indices,
                                    size_t triangleCount, const kernels::AABB& tree,
                                    const std::function<void(int)>& progress) {
  UnitedBodies result;
  if (triangleCount == 0) return result;
  std::vector<int32_t> bodyOfFace;
  const std::vector<Component> components = componentsOf(positions, indices, triangleCount, vertexCount, bodyOfFace);
  if (components.size() < 2) return result;
  const OverlappingBodies overlapping = bodiesWithOverlappingBoxes(components);
  const std::vector<size_t>& bodies = overlapping.bodies;
  if (bodies.empty()) return result;
  progress(5);
  const std::vector<std::vector<size_t>> nearFaces = facesNearOtherBodies(components, positions, indices, overlapping);

  std::vector<uint8_t> closed(components.size(), 0);
  std::vector<int32_t> nearList;
  for (const size_t body : bodies) {
    closed[body] = closedBody(components[body], positions, indices);
    if (!closed[body]) continue;
    for (const size_t k : nearFaces[body]) nearList.push_back(static_cast<int32_t>(components[body].faces[k]));
  }
  const NearFaceTests tests = testNearFaces(components, bodyOfFace, closed, positions, indices, nearList, tree);
  progress(15);
  std::vector<uint8_t> usable(components.size(), 0);
  for (const size_t body : bodies) usable[body] = closed[body] && !tests.crossesItself[body];
  DisjointSets groups(components.size());
  const Meetings meetings = meetingsOfUsableBodies(tests.meetings, bodyOfFace, usable, groups);
  progress(kPercentBeforeUnions);

  std::vector<std::vector<size_t>> members(components.size());
  for (const size_t body : overlapping.bodies) members[groups.Find(body)].push_back(body);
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
  for (const std::vector<size_t>& group : members) {
    if (group.size() < 2) {
      leftAsGiven.insert(leftAsGiven.end(), group.begin(), group.end());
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
    std::optional<GroupUnion> united;
    for (const size_t body : group) inGroup[body] = 1;
    if (!wholeBodiesOnly) united = uniteWhereBodiesMeet(model, faces, tree, nextVertex);
    for (const size_t body : group) inGroup[body] = 0;
    const auto reportShare = [&](double share) {
      const double done = static_cast<double>(facesUnited) + share * static_cast<double>(faces.near.size());
      progress(kPercentBeforeUnions + static_cast<int>((100 - kPercentBeforeUnions) * done /
                                                       static_cast<double>(std::max<size_t>(facesToUnite, 1))));
    };
    if (!united) united = uniteWholeBodies(model, facesOfBodies(group, components), nextVertex, reportShare);
    if (united) {
      nextVertex += static_cast<int32_t>(united->addedPoints.size() / 3);
      unions.push_back(std::move(*united));
    } else {
      leftAsGiven.insert(leftAsGiven.end(), group.begin(), group.end());
    }
    reportShare(1);
    facesUnited += faces.near.size();
  }
  for (const size_t body : leftAsGiven) {
    for (const size_t face : components[body].faces) result.facesLeftAsGiven.push_back(static_cast<int32_t>(face));
  }
  std::sort(result.facesLeftAsGiven.begin(), result.facesLeftAsGiven.end());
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
