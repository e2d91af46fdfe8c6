#include "slicing/BodyRoles.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <map>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>
#include <span>
#include <utility>

#include "kernels/Hit.h"
#include "kernels/face_corners.h"
#include "kernels/facet_components.h"
#include "kernels/point_triangle_squared_distance.h"
#include "kernels/remove_unreferenced.h"
#include "kernels/triangles_cross.h"
#include "mesh/getFaceNormal.h"
#include "parallel/parallel_for_loop.h"

namespace volcore {

namespace {

using Box = Eigen::AlignedBox3f;

// Below this many faces or points the searches run on the calling thread.
constexpr size_t kThreadedItems = 1 << 12;

struct BodyMeasures {
  double volume = 0;
  Box box;
};

// Each body's volume and box, and the area of each face.
std::vector<BodyMeasures> measureBodies(const kernels::VerticesRef& V, const kernels::FacesRef& F,
                                        const Eigen::VectorXi& body, int bodyCount, std::vector<float>& area) {
  std::vector<BodyMeasures> measures(static_cast<size_t>(bodyCount));
  area.resize(static_cast<size_t>(F.rows()));
  for (Eigen::Index f = 0; f < F.rows(); ++f) {
    BodyMeasures& m = measures[body(f)];
    const Eigen::Vector3d a = V.row(F(f, 0)).cast<double>().transpose();
    const Eigen::Vector3d b = V.row(F(f, 1)).cast<double>().transpose();
    const Eigen::Vector3d c = V.row(F(f, 2)).cast<double>().transpose();
    m.volume += a.dot(b.cross(c)) / 6;
    for (int k = 0; k < 3; ++k) m.box.extend(V.row(F(f, k)).transpose());
    area[f] = static_cast<float>((b - a).cross(c - a).norm());
  }
  return measures;
}

// The faces of each body, its largest face first: the points that stand for
// a body are the centroids of its faces, tried in that order.
class BodyFaces {
 public:
  BodyFaces(const Eigen::VectorXi& body, int bodyCount, const std::vector<float>& area)
      : start_(static_cast<size_t>(bodyCount) + 1, 0), faces_(static_cast<size_t>(body.size())) {
    for (Eigen::Index f = 0; f < body.size(); ++f) ++start_[body(f) + 1];
    std::partial_sum(start_.begin(), start_.end(), start_.begin());
    std::vector<int32_t> next(start_.begin(), start_.end() - 1);
    for (Eigen::Index f = 0; f < body.size(); ++f) faces_[next[body(f)]++] = static_cast<int32_t>(f);
    for (int b = 0; b < bodyCount; ++b) {
      const std::span<int32_t> faces(faces_.data() + start_[b], faces_.data() + start_[b + 1]);
      const auto largest =
          std::max_element(faces.begin(), faces.end(), [&](int32_t x, int32_t y) { return area[x] < area[y]; });
      if (largest != faces.end()) std::iter_swap(faces.begin(), largest);
    }
  }

  std::span<const int32_t> of(int32_t body) const {
    return {faces_.data() + start_[body], faces_.data() + start_[body + 1]};
  }

 private:
  std::vector<int32_t> start_;
  std::vector<int32_t> faces_;
};

// How far apart two surfaces may lie and still be taken to touch: a few
// float steps of the largest coordinate, and a millionth of the mesh's size.
double touchingDistance(const kernels::VerticesRef& V) {
  const double largest = V.cwiseAbs().maxCoeff();
  const double size = (V.colwise().maxCoeff() - V.colwise().minCoeff()).maxCoeff();
  return 8 * FLT_EPSILON * largest + 1e-6 * size;
}

// The balance of crossings of a ray with each body it meets: +1 for each
// face it leaves through (facing along the ray), -1 for each it enters by.
// From a point inside a closed solid the balance of that solid is positive
// (more than 1 where a body holding edges of more than two faces overlaps
// itself), from a point inside a closed inward-facing body negative,
// elsewhere 0. The ray leaves along a direction no mesh built on axes or
// simple angles runs along.
std::map<int32_t, int> crossingBalances(const kernels::VerticesRef& V, const kernels::FacesRef& F,
                                        const kernels::AABB& tree, const Eigen::VectorXi& body,
                                        const Eigen::RowVector3f& origin) {
  static const Eigen::RowVector3f kDirection = Eigen::RowVector3f(0.5377f, 0.2913f, 0.7915f).normalized();
  std::vector<kernels::Hit> hits;
  tree.intersect_ray(V, F, origin, kDirection, hits);
  std::map<int32_t, int> balances;
  for (const kernels::Hit& hit : hits) {
    const float along = getFaceNormal(V, F, hit.id).dot(kDirection.transpose());
    if (along != 0) balances[body(hit.id)] += along > 0 ? 1 : -1;
  }
  return balances;
}

// Runs body(begin, end) over 0..count, on the pool when count is large.
template <class Body>
void forRanges(size_t count, const Body& body) {
  parallel_for_loop(static_cast<unsigned>(count), body, count >= kThreadedItems);
}

class RoleFinder {
 public:
  RoleFinder(const kernels::VerticesRef& V, const kernels::FacesRef& F, const kernels::AABB& tree,
             const Eigen::VectorXi& body, const std::vector<kernels::ComponentEdgeUse>& edgeUse)
      : V_(V),
        F_(F),
        tree_(tree),
        body_(body),
        touching_(touchingDistance(V)),
        measures_(measureBodies(V, F, body, static_cast<int>(edgeUse.size()), faceArea_)),
        faces_(body, static_cast<int>(edgeUse.size()), faceArea_) {
    for (const kernels::ComponentEdgeUse& use : edgeUse) closed_.push_back(use.closed);
  }

  bool hasInwardBody() const {
    for (size_t b = 0; b < measures_.size(); ++b)
      if (isInward(b)) return true;
    return false;
  }

  // The role of every body. An inward-facing body is a cavity when a point
  // of it lies in a solid and wherever its surface crosses a solid's, the
  // solid's outside there lies inside another solid.
  void findRoles(BodyRoles& roles) {
    crossings_ = crossingsOfInwardBodies();
    for (const Crossing& crossing : crossings_) crossed_.emplace(crossing.inward, body_(crossing.otherFace));
    roles.role.resize(measures_.size());
    for (size_t b = 0; b < measures_.size(); ++b) {
      if (!closed_[b]) {
        roles.role[b] = BodyRole::kOpen;
      } else if (!isInward(b)) {
        roles.role[b] = BodyRole::kSolid;
      } else {
        roles.role[b] = liesInSolidMaterial(static_cast<int32_t>(b)) ? BodyRole::kCavity : BodyRole::kInsideOut;
      }
    }
  }

  // The level of every body: the number of cavities it lies in. Only a body
  // whose box lies in a cavity's box may lie in the cavity.
  void findLevels(BodyRoles& roles) const {
    roles.level.assign(measures_.size(), 0);
    for (size_t cavity = 0; cavity < measures_.size(); ++cavity) {
      if (roles.role[cavity] != BodyRole::kCavity) continue;
      const Box reach = inflated(measures_[cavity].box);
      for (size_t b = 0; b < measures_.size(); ++b) {
        if (b == cavity || roles.role[b] == BodyRole::kOpen || !reach.contains(measures_[b].box)) continue;
        if (liesIn(static_cast<int32_t>(b), static_cast<int32_t>(cavity))) ++roles.level[b];
      }
    }
  }

  // Whether containment nesting would slice the bodies wrong: a closed body
  // whose edges join more than two faces, two solids of one level whose
  // boxes meet, a cavity whose box meets those of several solids of its
  // level, or a body that is not closed, facing outward, whose box meets a
  // closed body's. A shell facing inward with a crack (a cavity missing a
  // face) is a hole in what holds it, as containment nesting makes it.
  bool needsUnion(const BodyRoles& roles) const {
    for (size_t b = 0; b < measures_.size(); ++b)
      if (closed_[b] && roles.isTangled[b]) return true;
    std::vector<size_t> order(measures_.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return measures_[a].box.min().x() < measures_[b].box.min().x(); });
    std::vector<int> solidsMet(measures_.size(), 0);
    const auto isCavity = [&](size_t b) { return roles.role[b] == BodyRole::kCavity; };
    for (size_t i = 0; i < order.size(); ++i) {
      const size_t a = order[i];
      for (size_t j = i + 1; j < order.size() && measures_[order[j]].box.min().x() <= measures_[a].box.max().x(); ++j) {
        const size_t b = order[j];
        if (!measures_[a].box.intersects(measures_[b].box)) continue;
        if (!closed_[a] || !closed_[b]) {
          if (closed_[a] != closed_[b] && measures_[closed_[a] ? b : a].volume > 0) return true;
          continue;
        }
        if (roles.level[a] != roles.level[b]) continue;
        if (!isCavity(a) && !isCavity(b)) return true;
        if (isCavity(a) != isCavity(b) && ++solidsMet[isCavity(a) ? a : b] > 1) return true;
      }
    }
    return false;
  }

 private:
  // A face of an inward-facing body crossing a face of another closed body,
  // at `point`.
  struct Crossing {
    int32_t inward;
    int32_t otherFace;
    Eigen::Vector3d point;
  };

  bool isInward(size_t b) const { return closed_[b] && measures_[b].volume < 0; }
  bool isSolid(size_t b) const { return closed_[b] && measures_[b].volume > 0; }

  Box inflated(const Box& box) const {
    const auto margin = static_cast<float>(touching_);
    return Box(box.min().array() - margin, box.max().array() + margin);
  }

  kernels::TriangleCorners cornersOf(int32_t face) const {
    const auto corners = kernels::face_corners(V_, F_, face);
    return {corners[0].transpose().cast<double>(), corners[1].transpose().cast<double>(),
            corners[2].transpose().cast<double>()};
  }

  Box boxOf(int32_t face) const {
    Box box;
    for (int k = 0; k < 3; ++k) box.extend(V_.row(F_(face, k)).transpose());
    return box;
  }

  // Every crossing of the surface of an inward-facing body with the surface
  // of another closed body.
  std::vector<Crossing> crossingsOfInwardBodies() const {
    std::vector<int32_t> faces;
    for (size_t b = 0; b < measures_.size(); ++b) {
      if (!isInward(b)) continue;
      const auto own = faces_.of(static_cast<int32_t>(b));
      faces.insert(faces.end(), own.begin(), own.end());
    }
    std::vector<Crossing> crossings;
    std::mutex found;
    forRanges(faces.size(), [&](int begin, int end) {
      std::vector<Crossing> ours;
      std::vector<int32_t> near;
      for (int k = begin; k < end; ++k) {
        const int32_t face = faces[k];
        near.clear();
        tree_.faces_meeting_box(inflated(boxOf(face)), near);
        for (const int32_t other : near) {
          const int32_t otherBody = body_(other);
          Eigen::Vector3d point;
          if (otherBody != body_(face) && closed_[otherBody] &&
              kernels::triangles_cross(cornersOf(face), cornersOf(other), touching_, point))
            ours.push_back({body_(face), other, point});
        }
      }
      const std::lock_guard<std::mutex> lock(found);
      crossings.insert(crossings.end(), ours.begin(), ours.end());
    });
    return crossings;
  }

  // Whether the point lies within the touching distance of a face of a body
  // that `avoided` names.
  template <class Avoided>
  bool touches(const Eigen::RowVector3f& point, const Avoided& avoided) const {
    const auto margin = static_cast<float>(touching_);
    std::vector<int32_t> near;
    tree_.faces_meeting_box(Box(point.transpose().array() - margin, point.transpose().array() + margin), near);
    return std::any_of(near.begin(), near.end(), [&](int32_t face) {
      if (!avoided(body_(face))) return false;
      const auto corners = kernels::face_corners(V_, F_, face);
      Eigen::RowVector3f closest;
      return kernels::point_triangle_squared_distance(point, corners[0], corners[1], corners[2], closest) <=
             static_cast<float>(touching_ * touching_);
    });
  }

  // The centroid of the first face of the body (the largest first) that
  // touches no surface `avoided` names; that of its largest face when all do.
  template <class Avoided>
  Eigen::RowVector3f pointOffSurfaces(int32_t body, const Avoided& avoided) const {
    const auto faces = faces_.of(body);
    const auto centroid = [&](int32_t face) {
      return Eigen::RowVector3f((V_.row(F_(face, 0)) + V_.row(F_(face, 1)) + V_.row(F_(face, 2))) / 3.0f);
    };
    for (const int32_t face : faces) {
      const Eigen::RowVector3f point = centroid(face);
      if (!touches(point, avoided)) return point;
    }
    return centroid(faces.front());
  }

  bool insideASolid(const Eigen::RowVector3f& point) const {
    const auto balances = crossingBalances(V_, F_, tree_, body_, point);
    return std::any_of(balances.begin(), balances.end(), [&](const auto& entry) {
      return entry.second > 0 && isSolid(static_cast<size_t>(entry.first));
    });
  }

  // Whether the crossing lies inside the solid material: a step out of the
  // crossed solid's face, a few touching distances long, lands in another
  // solid. The step keeps the test off the faces of bodies that stand on
  // the crossed one (a tower on a block meets it in their common plane).
  bool buried(const Crossing& crossing) const {
    const Eigen::Vector3d outward = getFaceNormal(V_, F_, crossing.otherFace).cast<double>().normalized();
    return insideASolid((crossing.point + 4 * touching_ * outward).transpose().cast<float>());
  }

  bool liesInSolidMaterial(int32_t inward) const {
    const auto solid = [&](int32_t b) { return isSolid(static_cast<size_t>(b)); };
    if (!insideASolid(pointOffSurfaces(inward, solid))) return false;
    std::vector<const Crossing*> withSolids;
    for (const Crossing& crossing : crossings_)
      if (crossing.inward == inward && solid(body_(crossing.otherFace))) withSolids.push_back(&crossing);
    std::atomic<bool> allBuried{true};
    forRanges(withSolids.size(), [&](int begin, int end) {
      for (int k = begin; k < end && allBuried.load(std::memory_order_relaxed); ++k)
        if (!buried(*withSolids[k])) allBuried = false;
    });
    return allBuried;
  }

  // Whether the body lies wholly inside the cavity: their surfaces cross
  // nowhere, and a point of the body off the cavity's wall lies inside it.
  bool liesIn(int32_t body, int32_t cavity) const {
    if (crossed_.contains({cavity, body})) return false;
    const auto point = pointOffSurfaces(body, [&](int32_t b) { return b == cavity; });
    const auto balances = crossingBalances(V_, F_, tree_, body_, point);
    const auto found = balances.find(cavity);
    return found != balances.end() && found->second < 0;
  }

  const kernels::VerticesRef& V_;
  const kernels::FacesRef& F_;
  const kernels::AABB& tree_;
  const Eigen::VectorXi& body_;
  double touching_;
  std::vector<float> faceArea_;
  std::vector<BodyMeasures> measures_;
  BodyFaces faces_;
  std::vector<uint8_t> closed_;
  std::vector<Crossing> crossings_;
  // The pairs of an inward-facing body and a body whose surfaces cross.
  std::set<std::pair<int32_t, int32_t>> crossed_;
};

// Each body that is not closed as a mesh of its own, with its query tree.
std::vector<LoneBody> loneBodies(const kernels::VerticesRef& V, const kernels::FacesRef& F, const BodyRoles& roles) {
  std::vector<std::vector<int32_t>> facesOfBody(roles.role.size());
  for (Eigen::Index f = 0; f < F.rows(); ++f)
    if (roles.role[roles.bodyOfFace(f)] == BodyRole::kOpen) facesOfBody[roles.bodyOfFace(f)].push_back(f);
  std::vector<LoneBody> bodies;
  for (const std::vector<int32_t>& faces : facesOfBody) {
    if (faces.empty()) continue;
    LoneBody& body = bodies.emplace_back();
    kernels::remove_unreferenced(V, F(faces, Eigen::all), body.V, body.F);
    body.tree.init(body.V, body.F);
  }
  return bodies;
}

}  // namespace

namespace {

// The roles over the bodies of F found beforehand.
BodyRoles rolesOfBodies(const kernels::VerticesRef& V, const kernels::FacesRef& F, const kernels::AABB& tree,
                        FaceBodies bodies) {
  BodyRoles roles;
  roles.bodyOfFace = std::move(bodies.bodyOfFace);
  const std::vector<kernels::ComponentEdgeUse>& edgeUse = bodies.edgeUse;
  const auto bodyCount = edgeUse.size();
  // One body nests right when it is manifold, and has nothing to be united
  // with when it is not closed.
  if (bodyCount == 1 && (edgeUse.front().manifold || !edgeUse.front().closed)) return BodyRoles{};
  for (const kernels::ComponentEdgeUse& use : edgeUse) roles.isTangled.push_back(!use.manifold);
  RoleFinder finder(V, F, tree, roles.bodyOfFace, edgeUse);
  finder.findRoles(roles);
  finder.findLevels(roles);
  roles.unite = finder.needsUnion(roles);
  if (!roles.unite) return BodyRoles{};
  roles.loneBodies = loneBodies(V, F, roles);
  return roles;
}

FaceBodies bodiesOf(const kernels::VerticesRef& V, const kernels::FacesRef& F) {
  FaceBodies bodies;
  kernels::facet_components(F, V.rows(), bodies.bodyOfFace, bodies.edgeUse);
  return bodies;
}

}  // namespace

BodyRoles FindBodyRoles(const kernels::VerticesRef& V, const kernels::FacesRef& F, const kernels::AABB& tree) {
  if (F.rows() == 0 || !V.allFinite()) return BodyRoles{};
  return rolesOfBodies(V, F, tree, bodiesOf(V, F));
}

std::optional<kernels::MatrixX3i> FacesWithInsideOutBodiesTurned(const kernels::VerticesRef& V,
                                                                 const kernels::FacesRef& F,
                                                                 const kernels::AABB& tree) {
  if (F.rows() == 0 || !V.allFinite()) return std::nullopt;
  const FaceBodies bodies = bodiesOf(V, F);
  RoleFinder finder(V, F, tree, bodies.bodyOfFace, bodies.edgeUse);
  if (!finder.hasInwardBody()) return std::nullopt;
  BodyRoles roles;
  finder.findRoles(roles);
  if (std::find(roles.role.begin(), roles.role.end(), BodyRole::kInsideOut) == roles.role.end()) return std::nullopt;
  kernels::MatrixX3i turned = F;
  for (Eigen::Index f = 0; f < F.rows(); ++f)
    if (roles.role[bodies.bodyOfFace(f)] == BodyRole::kInsideOut) std::swap(turned(f, 0), turned(f, 1));
  return turned;
}

BodyRoles FindMendedBodyRoles(const kernels::VerticesRef& V, const kernels::FacesRef& F, const kernels::AABB& tree) {
  // A coordinate that is not finite leaves the mesh nested as given.
  if (F.rows() == 0 || !V.allFinite()) return BodyRoles{};
  FaceBodies bodies = bodiesOf(V, F);
  std::optional<MendedMesh> mended = mendBodies(V, F, bodies);
  if (!mended) return rolesOfBodies(V, F, tree, std::move(bodies));
  auto model = std::make_shared<MendedModel>();
  model->mesh = std::move(*mended);
  auto mendedTree = std::make_shared<kernels::AABB>();
  mendedTree->init(model->mesh.V, model->mesh.F);
  model->tree = std::move(mendedTree);
  BodyRoles roles = FindBodyRoles(model->mesh.V, model->mesh.F, *model->tree);
  roles.mended = std::move(model);
  return roles;
}

std::shared_ptr<const BodyRoles> BodyRolesOf(Mesh& mesh, const kernels::VerticesRef& V, const kernels::FacesRef& F,
                                             const std::shared_ptr<const kernels::AABB>& tree) {
  std::lock_guard<std::mutex> lock(mesh.jobStateMutex);
  if (mesh.bodyRoles && mesh.bodyRolesTree.lock() == tree) return mesh.bodyRoles;
  auto roles = std::make_shared<const BodyRoles>(FindMendedBodyRoles(V, F, *tree));
  mesh.bodyRoles = roles;
  mesh.bodyRolesTree = tree;
  return roles;
}

}  // namespace volcore
