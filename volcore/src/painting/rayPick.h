// Ray picking: where a ray first meets the mesh of a Geometry. With the
// Mesh's query tree the tree answers; without it every face is tested, the
// faces split over the hardware threads.
#pragma once

#include <Eigen/Core>

#include <cstdint>
#include <optional>

#include "mesh/TempJSMesh.h"

namespace volcore {

struct PickRay {
  Eigen::RowVector3f origin = Eigen::RowVector3f::Zero();
  // Of unit length, or zero (which meets no face).
  Eigen::RowVector3f direction = Eigen::RowVector3f::Zero();
  // 0 or less sets no limit; a hit exactly at the limit counts.
  float maxDistance = 0;
  // With the tree: only faces met from the front (n · direction <= 0)
  // count. The brute-force path takes the nearest face whichever its side.
  bool frontFace = false;

  // The direction is normalised in single precision; a zero one stays zero.
  PickRay(const Eigen::RowVector3f& origin, const Eigen::RowVector3f& direction, float maxDistance, bool frontFace);
};

struct PickHit {
  int32_t face = -1;
  // The ray parameter of the hit, a length along the unit direction.
  float distance = -1;
  // origin + distance × direction.
  Eigen::RowVector3f position = Eigen::RowVector3f::Zero();
  // The unit face normal (zero for a degenerate face).
  Eigen::RowVector3f normal = Eigen::RowVector3f::Zero();
  // The face was met from behind: normal · direction > 0.
  bool backface = false;
};

// The hit the pick keeps, none when the ray meets nothing within the limit.
// The view's Mesh gives the tree. The tree path checks each face it reads;
// the brute-force path first checks every triangle index of the view
// (IndicesInRange, recorded in the view) and throws OperationError when one
// lies outside the vertices. A tree built from buffers of other row counts
// throws std::invalid_argument.
std::optional<PickHit> pickAlongRay(TempJSMesh& view, const PickRay& ray);

}  // namespace volcore
