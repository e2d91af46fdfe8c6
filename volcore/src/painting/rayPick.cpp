/*
 * Finds where a ray first meets a mesh. pickAlongRay wraps the view's buffers in matrices and
 * takes the Mesh's query tree under its lock. With a tree, it asks the tree for the nearest hit,
 * or for the nearest front-facing hit. Without one, it checks the indices and tests every face in
 * parallel. The chosen hit is then filtered by the distance limit and turned into a PickHit, with
 * the face normal recomputed from the corners.
 */
#include "painting/rayPick.h"

#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include "frame/except.h"
#include "frame/log.h"
#include "kernels/AABB.h"
#include "kernels/face_corners.h"
#include "kernels/per_face_normals.h"
#include "kernels/ray_mesh_intersect_parallel.h"
#include "mesh/IndicesInRange.h"
#include "mesh/Mesh.h"

namespace volcore {

namespace {

// Front faces at this distance or beyond are never picked.
constexpr float kFrontFaceSearchDistance = 1000000.0f;

struct PickMatrices {
  // These are Eigen maps that view the view's position and index buffers in place.
  Eigen::Map<const kernels::MatrixX3f> V;
  Eigen::Map<const kernels::MatrixX3i> F;

  explicit PickMatrices(const TempJSMesh& view)
      : V(kernels::MapVertices(view.positions, static_cast<Eigen::Index>(view.VertexCount()))),
        F(kernels::MapFaces(view.indices, static_cast<Eigen::Index>(view.TriangleCount()))) {}

  Eigen::RowVector3f Normal(int face) const {
    const auto corners = kernels::face_corners(V, F, face);
    return kernels::face_normal(corners[0], corners[1], corners[2]);
  }
};

// The tree a prepare or slicing left in the Mesh; null when none did.
std::shared_ptr<const kernels::AABB> treeOfMesh(Mesh& mesh) {
  // The shared pointer is copied under the mesh's lock. The tree then stays alive for the whole
  // pick even if the Mesh replaces it.
  std::lock_guard lock(mesh.jobStateMutex);
  return mesh.queryTree;
}

// The first hit in the tree's list whose face the ray meets from the front,
// nearer than every other such hit (the earlier of equal distances).
std::optional<kernels::Hit> nearestFrontFaceHit(const kernels::AABB& tree, const PickMatrices& mesh,
                                                const PickRay& ray) {
  std::vector<kernels::Hit> hits;
  tree.intersect_ray(mesh.V, mesh.F, ray.origin, ray.direction, hits);
  std::optional<kernels::Hit> nearest;
  // Starting at the search distance rejects any hit at or beyond it.
  float bestDistance = kFrontFaceSearchDistance;
  for (const kernels::Hit& hit : hits) {
    // The strict less-than keeps the earlier of two hits at equal distance.
    if (mesh.Normal(hit.id).dot(ray.direction) <= 0 && hit.t < bestDistance) {
      nearest = hit;
      bestDistance = hit.t;
    }
  }
  return nearest;
}

std::optional<kernels::Hit> nearestHitOfTree(const kernels::AABB& tree, const PickMatrices& mesh, const PickRay& ray) {
  if (ray.frontFace) return nearestFrontFaceHit(tree, mesh, ray);
  kernels::Hit hit;
  // Without the front-face filter, the tree returns its single nearest hit whatever the face's
  // side.
  if (!tree.intersect_ray(mesh.V, mesh.F, ray.origin, ray.direction, hit)) return std::nullopt;
  return hit;
}

std::optional<kernels::Hit> nearestHitOfAllFaces(TempJSMesh& view, const PickMatrices& mesh, const PickRay& ray) {
  Console::log("raycast in bruteforce");
  // The result is stored in the view, and the loop below needs it because it reads faces
  // unchecked.
  view.indicesInRange = IndicesInRange(view.indices, view.intCount, view.VertexCount());
  if (!view.indicesInRange) throw OperationError("triangle index out of range");
  std::vector<kernels::Hit> hits;
  if (!kernels::ray_mesh_intersect_parallel(ray.origin, ray.direction, mesh.V, mesh.F, hits)) return std::nullopt;
  // The first entry of the list is taken as the hit.
  return hits.front();
}

}  // namespace

PickRay::PickRay(const Eigen::RowVector3f& origin, const Eigen::RowVector3f& direction, float maxDistance,
                 bool frontFace)
    : origin(origin), direction(direction), maxDistance(maxDistance), frontFace(frontFace) {
  const float squaredLength = direction.squaredNorm();
  // A zero direction is left as it is, since it has no length to divide by.
  if (squaredLength > 0) this->direction /= std::sqrt(squaredLength);
}

std::optional<PickHit> pickAlongRay(TempJSMesh& view, const PickRay& ray) {
  const PickMatrices mesh(view);
  const std::shared_ptr<const kernels::AABB> tree = treeOfMesh(*view.mesh);
  const std::optional<kernels::Hit> hit =
      tree ? nearestHitOfTree(*tree, mesh, ray) : nearestHitOfAllFaces(view, mesh, ray);
  // For example, with maxDistance 5 a hit at t = 5 is kept and one at t = 5.01 is dropped. A
  // maxDistance of 0 or less keeps any hit.
  if (!hit || (ray.maxDistance > 0 && hit->t > ray.maxDistance)) return std::nullopt;
  PickHit picked;
  picked.face = hit->id;
  picked.distance = hit->t;
  picked.position = ray.origin + hit->t * ray.direction;
  picked.normal = mesh.Normal(hit->id);
  // A front-face pick only keeps hits with n · direction <= 0, so backface is false on that path.
  picked.backface = picked.normal.dot(ray.direction) > 0;
  return picked;
}

}  // namespace volcore
