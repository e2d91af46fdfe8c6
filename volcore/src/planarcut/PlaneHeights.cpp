#include "planarcut/PlaneHeights.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "parallel/parallel_for_loop.h"
#include "planarcut/Transform.h"

namespace volcore {

namespace {

// Faces meeting the plane at a smaller angle (sine, rad) are parallel to it up
// to the rounding of a float unit normal.
constexpr double kPlaneParallelTilt = 4 * FLT_EPSILON;

// The distance from a triangle's plane within which a corner lies on it, as a
// share of the rounding length: far above what double arithmetic on the
// float positions can miss by, far below the float steps that scatter the
// corners of a face stored in floats.
constexpr double kPlaneCoplanarShare = 1e-4;

// The mesh's vertices placed by its matrix, in double: the products of float
// entries and coordinates are exact, so faces coplanar in the model stay
// coplanar up to double rounding.
class PlacedVertices {
 public:
  explicit PlacedVertices(const InputMesh& mesh) : mesh_(mesh), m_(mesh.transform.matrix) {}

  MVec3d operator()(int32_t v) const {
    const float* q = mesh_.positions + 3 * static_cast<size_t>(v);
    MVec3d placed{};
    for (int row = 0; row < 3; ++row)
      placed[row] = double(m_[row]) * q[0] + double(m_[4 + row]) * q[1] + double(m_[8 + row]) * q[2] + m_[12 + row];
    return placed;
  }

  MVec3d TriangleCross(int32_t t) const {
    const int32_t* corners = mesh_.indices + 3 * static_cast<size_t>(t);
    const MVec3d a = (*this)(corners[0]);
    return ((*this)(corners[1]) - a).Cross((*this)(corners[2]) - a);
  }

 private:
  const InputMesh& mesh_;
  const MOrthoMat4f& m_;
};

// A float step of point p along the unit normal: the width of the band along
// it within which rounding p's coordinates to floats (by half a float step
// each) may place p.
double planeFloatStepAlong(const MVec3d& normal, const MVec3d& p) {
  double step = 0;
  for (int axis = 0; axis < 3; ++axis) step += std::fabs(normal[axis]) * std::fabs(p[axis]);
  return FLT_EPSILON * step;
}

// Grows from `seed` the flat face of the model holding it: the triangles
// joined to it across edges whose corners lie on the seed's plane. Marks them
// reached and answers the sine of the face's angle with the plane of unit
// normal `normal` (from its largest triangle), or a negative value for a
// face of one triangle, or of none with an area.
double planeGrowFlatFace(const InputMesh& mesh, const PlacedVertices& placed, const MVec3d& normal, double tolerance,
                         int32_t seed, std::vector<uint8_t>& reached, std::vector<int32_t>& face) {
  const int32_t* opposite = mesh.topology->oppositeHalfEdges.data();
  face.assign(1, seed);
  reached[seed] = 1;
  const MVec3d seedCross = placed.TriangleCross(seed);
  const double seedArea = seedCross.Length();
  if (!(seedArea > 0)) return -1;
  const MVec3d seedNormal{seedCross.x / seedArea, seedCross.y / seedArea, seedCross.z / seedArea};
  const MVec3d seedPoint = placed(mesh.indices[3 * static_cast<size_t>(seed)]);
  GrowTriangleRegion(opposite, face, reached, [&](int32_t other) {
    const int32_t far = mesh.indices[3 * (other / 3) + (other % 3 + 2) % 3];
    return std::fabs(seedNormal.Dot(placed(far) - seedPoint)) <= tolerance;
  });
  if (face.size() < 2) return -1;
  MVec3d largest = seedCross;
  for (const int32_t t : face) {
    const MVec3d c = placed.TriangleCross(t);
    if (c.SquaredLength() > largest.SquaredLength()) largest = c;
  }
  return std::sqrt(largest.Cross(normal).SquaredLength() / largest.SquaredLength());
}

// Whether a flat face at sine `tilt` with the plane may be parallel to it but
// for rounding: the plane's float normal is off by up to kPlaneParallelTilt,
// and each corner of a model stored in floats is off the face meant by up to
// half a float step of its position, which over the face's width W along its
// slope tilts it by up to a step / W (a face meant to be flat is then
// coplanar only in small pieces, each tilted its own way). The heights of its
// corners above the plane spread over tilt · W.
bool planeFaceParallelWithinRounding(const InputMesh& mesh, const PlacedVertices& placed, const MVec3d& normal,
                                     double tilt, const std::vector<int32_t>& face) {
  if (tilt <= kPlaneParallelTilt) return true;
  double lowest = INFINITY, highest = -INFINITY, step = 0;
  for (const int32_t t : face) {
    for (int k = 0; k < 3; ++k) {
      const MVec3d p = placed(mesh.indices[3 * t + k]);
      const double height = normal.Dot(p);
      lowest = std::min(lowest, height);
      highest = std::max(highest, height);
      step = std::max(step, planeFloatStepAlong(normal, p));
    }
  }
  // tilt ≤ kPlaneParallelTilt + step / W, with W = spread / tilt.
  return (highest - lowest) * (tilt - kPlaneParallelTilt) <= step * tilt;
}

// Marks in `snap` the vertices where the model touches the plane by less
// than float steps can tell: vertices on one side of it, joined across
// edges, each nearer the plane than a float step of its position and one of
// the plane's origin along the normal, whose other neighbours all lie on the
// other side or on the plane (or are already marked to be put on it). The
// piece the plane would cut off there is no thicker than the rounding of the
// positions that place it. A height that is not a number counts as the
// first side, as the faces do.
void planeMarkThinTouches(const InputMesh& mesh, const PlacedVertices& placed, const MVec3d& normal,
                          const MVec3d& origin, const std::vector<MVec3f>& planePositions,
                          const std::vector<int32_t>& nearPlane, std::vector<uint8_t>& snap) {
  const MPackedInds& cornerLists = mesh.topology->cornerLists;
  const auto height = [&](int32_t v) { return planePositions[v].z; };
  const double originStep = planeFloatStepAlong(normal, origin);
  const auto thin = [&](int32_t v) {
    const double step = planeFloatStepAlong(normal, placed(v)) + originStep;
    return height(v) != 0 && std::fabs(height(v)) <= 0.5 * step;
  };
  std::vector<uint8_t> clustered(mesh.vertexCount, 0);
  std::vector<int32_t> cluster;
  for (const int32_t start : nearPlane) {
    if (snap[start] || clustered[start] || !thin(start)) continue;
    const bool above = height(start) > 0;
    clustered[start] = 1;
    cluster.assign(1, start);
    bool touches = true;
    for (size_t next = 0; next < cluster.size(); ++next) {
      const int32_t v = cluster[next];
      const int32_t* corners = cornerLists.Items(v);
      for (int32_t c = 0; c < cornerLists.Count(v); ++c) {
        const int32_t* triangle = mesh.indices + 3 * (corners[c] / 3);
        for (int k = 0; k < 3; ++k) {
          const int32_t u = triangle[k];
          if (clustered[u] || snap[u] || height(u) == 0 || (height(u) < 0) == above) continue;
          if (thin(u)) {
            clustered[u] = 1;
            cluster.push_back(u);
          } else {
            touches = false;
          }
        }
      }
    }
    if (touches) {
      for (const int32_t v : cluster) snap[v] = 1;
    }
  }
}

// Whether triangle t, one with area that is no part of a flat face, lies
// within the rounding length of the plane with all three corners.
bool planeLoneTriangleOnPlane(const InputMesh& mesh, const PlacedVertices& placed,
                              const std::vector<MVec3f>& planePositions, float roundingLength, int32_t t) {
  for (int k = 0; k < 3; ++k) {
    if (!(std::fabs(planePositions[mesh.indices[3 * t + k]].z) <= roundingLength)) return false;
  }
  return placed.TriangleCross(t).SquaredLength() > 0;
}

// Lowers `limit`, the height within which each vertex is put on the plane,
// to the rounding length times the angle of the flat faces holding it with
// the plane, and marks in `snap` the vertices of flat faces parallel to it,
// for the faces holding a vertex near the plane. A lone triangle lying
// within rounding of the plane is put on it whole, whatever the flat faces
// beside it say of its corners: put on it in part, it would leave a sliver
// between its corners on the plane and those a hair off it.
void planeSettleFlatFaces(const InputMesh& mesh, const PlacedVertices& placed, const MVec3d& normal,
                          float roundingLength, const std::vector<MVec3f>& planePositions,
                          const std::vector<int32_t>& nearPlane, std::vector<float>& limit,
                          std::vector<uint8_t>& snap) {
  std::vector<uint8_t> reached(mesh.triangleCount, 0);
  std::vector<int32_t> face;
  const double tolerance = kPlaneCoplanarShare * roundingLength;
  const MPackedInds& cornerLists = mesh.topology->cornerLists;
  for (const int32_t v : nearPlane) {
    const int32_t* corners = cornerLists.Items(v);
    for (int32_t c = 0; c < cornerLists.Count(v); ++c) {
      const int32_t seed = corners[c] / 3;
      if (reached[seed]) continue;
      const double tilt = planeGrowFlatFace(mesh, placed, normal, tolerance, seed, reached, face);
      if (tilt < 0) {
        if (face.size() == 1 && planeLoneTriangleOnPlane(mesh, placed, planePositions, roundingLength, seed)) {
          for (int k = 0; k < 3; ++k) snap[mesh.indices[3 * seed + k]] = 1;
        }
        continue;
      }
      const bool parallel = planeFaceParallelWithinRounding(mesh, placed, normal, tilt, face);
      for (const int32_t t : face) {
        for (int k = 0; k < 3; ++k) {
          const int32_t corner = mesh.indices[3 * t + k];
          if (parallel) {
            snap[corner] = 1;
          } else {
            limit[corner] = std::min(limit[corner], float(roundingLength * tilt));
          }
        }
      }
    }
  }
}

}  // namespace

std::vector<int32_t> SetPlanePositions(const InputMesh& mesh, const SlicePlane& plane, float roundingLength,
                                       std::vector<MVec3f>& planePositions) {
  const MOrthoMat4f toPlane = Compose(plane.transform.inverse, mesh.transform.matrix);
  const MOrthoMat4f& frame = plane.transform.matrix;
  const double normalLength = MVec3d{frame[8], frame[9], frame[10]}.Length();
  const MVec3d normal{frame[8] / normalLength, frame[9] / normalLength, frame[10] / normalLength};
  const MVec3d origin{frame[12], frame[13], frame[14]};
  const PlacedVertices placed(mesh);
  planePositions.clear();
  planePositions.resize(mesh.vertexCount);
  std::atomic<bool> anyNearPlane{false};
  parallel_for_loop(
      mesh.vertexCount,
      [&](int begin, int end) {
        bool nearPlane = false;
        for (int v = begin; v < end; ++v) {
          const MVec3f p = toPlane.Apply(mesh.Position(v));
          const auto height = float(normal.Dot(placed(v) - origin));
          planePositions[v] = {p.x, p.y, height};
          nearPlane = nearPlane || std::fabs(height) <= roundingLength;
        }
        if (nearPlane) anyNearPlane.store(true, std::memory_order_relaxed);
      },
      true);
  if (!anyNearPlane.load(std::memory_order_relaxed)) return {};

  std::vector<int32_t> nearPlane;
  for (int32_t v = 0; v < mesh.vertexCount; ++v) {
    if (std::fabs(planePositions[v].z) <= roundingLength) nearPlane.push_back(v);
  }
  std::vector<float> limit(mesh.vertexCount, roundingLength);
  std::vector<uint8_t> snap(mesh.vertexCount, 0);
  planeSettleFlatFaces(mesh, placed, normal, roundingLength, planePositions, nearPlane, limit, snap);
  for (const int32_t v : nearPlane) {
    if (std::fabs(planePositions[v].z) <= limit[v]) snap[v] = 1;
  }
  planeMarkThinTouches(mesh, placed, normal, origin, planePositions, nearPlane, snap);
  std::vector<int32_t> onPlane;
  for (int32_t v = 0; v < mesh.vertexCount; ++v) {
    if (!snap[v]) continue;
    planePositions[v].z = 0;
    onPlane.push_back(v);
  }
  return onPlane;
}

}  // namespace volcore
