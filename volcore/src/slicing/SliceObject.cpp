#include "slicing/SliceObject.h"

#include <algorithm>

#include "math/TPolygon.h"
#include "meshplane/IntersectionMeshPlane.h"
#include "parallel/parallel_for_loop.h"
#include "slicing/OrientLayerPolygon.h"

namespace volcore {

namespace {

using ::Tarvo3D::Libraries::Math::Point2D;
using Tarvo3D::LibrariesLEGACY::Math::IntersectionMeshPlane;
using Tarvo3D::LibrariesLEGACY::Math::IntersectionOnFace;
using Tarvo3D::LibrariesLEGACY::Math::Paths;
using Polygon = CacheSlices::Polygon;

// The plane of world height h in object space: through R·(0, 0, h) with the
// unit normal (m2, m6, m10), the world Z row of the placement.
struct ObjectPlane {
  MVec3f point;
  MVec3f normal;
};

ObjectPlane planeAtHeight(const MOrthoMat4f& matrix, const MOrthoMat4f& inverse, float h) {
  MVec3f normal{matrix[2], matrix[6], matrix[10]};
  normal *= 1.0f / normal.Length();
  return {inverse.Apply(MVec3f{0, 0, h}), normal};
}

Point2D toWorldXY(const MOrthoMat4f& m, const MVec3f& p) {
  const float x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
  const float y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
  return Point2D(x, y);
}

CacheSlices::Layer sliceAtHeight(const kernels::VerticesRef& V, const kernels::FacesRef& F, const kernels::AABB& tree,
                                 const MOrthoMat4f& matrix, const ObjectPlane& plane) {
  static const Eigen::VectorXi noComponents;
  std::vector<IntersectionOnFace> records;
  IntersectionMeshPlane::Execute(V, F, tree, noComponents, plane.point, plane.normal, false, records);
  Paths paths, normals;
  IntersectionMeshPlane::EvaluatePaths(records, paths, normals);

  Polygon::Soup soup;
  soup.reserve(paths.size());
  for (const auto& path : paths) {
    auto polygon = std::make_shared<Polygon>();
    polygon->outline.reserve(path.size());
    for (const MVec3f& point : path) polygon->outline.push_back(toWorldXY(matrix, point));
    soup.push_back(std::move(polygon));
  }
  Polygon::MakePolygonsWithHolesFromPolygonsSoup(soup);

  CacheSlices::Layer layer;
  for (auto& polygon : soup) {
    if (!polygon) continue;
    OrientLayerPolygon(*polygon);
    layer.push_back(std::move(polygon));
  }
  return layer;
}

}  // namespace

void SliceObject(const kernels::VerticesRef& V, const kernels::FacesRef& F, const kernels::AABB& tree,
                 const MOrthoMat4f& matrix, const std::vector<float>& heights,
                 std::vector<CacheSlices::Layer>& layers) {
  // Any point the inverse gives for (0, 0, h) lies at world height h only
  // with the general inverse when the axes are not orthogonal (sheared).
  const MOrthoMat4f inverse = matrix.PlacementInverse();
  parallel_for_loop(
      static_cast<unsigned>(heights.size()),
      [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
          CacheSlices::Layer cut = sliceAtHeight(V, F, tree, matrix, planeAtHeight(matrix, inverse, heights[i]));
          std::move(cut.begin(), cut.end(), std::back_inserter(layers[i]));
        }
      },
      true);
}

}  // namespace volcore
