#include "slicing/NestedSection.h"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include "math/TPolygon.h"
#include "meshplane/IntersectionMeshPlane.h"
#include "slicing/OrientLayerPolygon.h"

namespace volcore {

namespace {

using ::Tarvo3D::Libraries::Math::Point2D;
using Tarvo3D::LibrariesLEGACY::Math::IntersectionMeshPlane;
using Tarvo3D::LibrariesLEGACY::Math::IntersectionOnFace;
using Tarvo3D::LibrariesLEGACY::Math::Paths;
using Polygon = CacheSlices::Polygon;

Point2D toWorldXY(const MOrthoMat4f& m, const MVec3f& p) {
  const float x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
  const float y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
  return Point2D(x, y);
}

// The two ends of a crossing, each as its vertex pair in increasing order,
// the two in increasing order: two crossings have the same key exactly when
// their faces have the same three vertices (the two ends of a crossing name
// all three corners of its face).
using CrossingKey = std::array<int32_t, 4>;

CrossingKey keyOf(const IntersectionOnFace& record) {
  std::pair<int32_t, int32_t> a = std::minmax(record.firstEnd.x, record.firstEnd.y);
  std::pair<int32_t, int32_t> b = std::minmax(record.secondEnd.x, record.secondEnd.y);
  if (b < a) std::swap(a, b);
  return {a.first, a.second, b.first, b.second};
}

// Leaves out the crossing of every face that repeats the vertices and the
// facing of a face crossed before it, as a body stored twice in place and
// welded into one leaves them. Two copies of one face would give two
// crossings over the same two ends, which no chaining of the crossings into
// outlines can tell apart: the copies' outlines come out as each other's
// holes, or as fragments. A face and its reverse (two bodies welded along a
// shared wall) both stay.
void dropRepeatedFaces(std::vector<IntersectionOnFace>& records) {
  std::vector<std::pair<CrossingKey, uint32_t>> keys;
  keys.reserve(records.size());
  for (uint32_t k = 0; k < records.size(); ++k) keys.emplace_back(keyOf(records[k]), k);
  std::sort(keys.begin(), keys.end());
  std::vector<bool> repeated(records.size(), false);
  for (size_t run = 0; run < keys.size();) {
    size_t end = run + 1;
    while (end < keys.size() && keys[end].first == keys[run].first) ++end;
    for (size_t k = run + 1; k < end; ++k) {
      const MVec3f& normal = records[keys[k].second].faceNormal;
      repeated[keys[k].second] = std::any_of(keys.begin() + run, keys.begin() + k, [&](const auto& earlier) {
        return !repeated[earlier.second] && records[earlier.second].faceNormal.Dot(normal) > 0;
      });
    }
    run = end;
  }
  size_t kept = 0;
  for (size_t k = 0; k < records.size(); ++k)
    if (!repeated[k]) records[kept++] = records[k];
  records.resize(kept);
}

}  // namespace

void AppendNestedSection(std::vector<IntersectionOnFace>& records, const MOrthoMat4f& matrix,
                         CacheSlices::Layer& layer) {
  if (records.empty()) return;
  dropRepeatedFaces(records);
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
  AppendNestedPolygons(soup, layer);
}

}  // namespace volcore
