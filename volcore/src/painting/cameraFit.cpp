/*
 * Computes an orthographic camera frame from a mesh's flagged vertices. Each selected vertex goes
 * through the first matrix, is projected along the plane normal onto the plane, and then goes
 * through the second matrix. The function accumulates the sum of the results and their running
 * extents, then turns them into a mean point and extents measured from that mean.
 */
#include "painting/cameraFit.h"

#include <cstring>
#include <limits>
#include <stdexcept>

namespace volcore {

namespace {

// Vertex i of positions that may not be aligned to 4 bytes.
FitPoint vertexAt(const float* positions, uint64_t i) {
  FitPoint p;
  // The stride is 12 bytes per vertex. Copying the bytes allows the position buffer to start at
  // any address.
  std::memcpy(p.data(), reinterpret_cast<const unsigned char*>(positions) + 12 * i, 3 * sizeof(float));
  return p;
}

// The running extents: the current value stays only when it is strictly
// beyond the new one, so a NaN replaces it.
float keepGreater(float current, float candidate) { return current > candidate ? current : candidate; }
// For example, keepSmaller(2, NaN) compares 2 < NaN, which is false, so it returns the NaN.
float keepSmaller(float current, float candidate) { return current < candidate ? current : candidate; }

}  // namespace

bool flagsCoverVertices(const JSMeshWrapper& mesh) { return mesh.getVertexDataCount() >= mesh.getVertexCount(); }

CameraFrame fitOrthographicCamera(const JSMeshWrapper& mesh, const CameraFitSettings& settings) {
  // An empty mesh is an error, while a mesh with no flagged vertex only yields the zero frame.
  if (mesh.getVertexCount() == 0) throw std::invalid_argument("No vertex in geometry !");
  const MVec3f& n = settings.planeNormal;
  const float largest = std::numeric_limits<float>::max();
  // Extents start at plus or minus the largest float, so the first selected point replaces all
  // six.
  CameraFrame frame{{0, 0, 0}, {largest, largest, largest}, {-largest, -largest, -largest}};
  uint64_t count = 0;
  for (uint64_t i = 0; i < mesh.getVertexCount(); ++i) {
    if ((mesh.vertexDataArray()[i] & settings.mask) == 0) continue;
    const FitPoint q = multiplyMatrix(vertexAt(mesh.vertexArray(), i), settings.first);
    // u is the signed offset from the plane, scaled by the normal's length.
    const float u = (n.z * q.z() + n.y * q.y()) + n.x * q.x() + settings.planeOffset;
    const FitPoint r(n.x * -u + q.x(), n.y * -u + q.y(), n.z * -u + q.z());
    const FitPoint s = multiplyMatrix(r, settings.second);
    frame.position += {s.x(), s.y(), s.z()};
    frame.maxima = {keepGreater(frame.maxima.x, s.x()), keepGreater(frame.maxima.y, s.y()),
                    keepGreater(frame.maxima.z, u)};
    frame.minima = {keepSmaller(frame.minima.x, s.x()), keepSmaller(frame.minima.y, s.y()),
                    keepSmaller(frame.minima.z, u)};
    ++count;
  }
  // Returning here avoids dividing by a zero count.
  if (count == 0) return CameraFrame{};
  const float countAsFloat = static_cast<float>(count);
  frame.position = {frame.position.x / countAsFloat, frame.position.y / countAsFloat, frame.position.z / countAsFloat};
  frame.minima -= frame.position;
  // For example, s.x values of 1 and 3 give a mean of 2, minima.x of -1 and maxima.x of 1.
  frame.maxima -= frame.position;
  return frame;
}

}  // namespace volcore
