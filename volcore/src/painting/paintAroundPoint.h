// Painting around a picked point: the vertices of a region around the point
// get the colour rule of their call (ColorBuffer.h). The region grows from a
// seed face by one of seven flood types; one of them paints nothing and
// measures the mean normal of the faces around the point instead.
#pragma once

#include <cstdint>

#include "painting/ColorBuffer.h"
#include "painting/multiplyMatrix.h"

namespace volcore {

// Distances are taken between the point and the transformed vertices; types
// 4 and 5 compare face normals of the untransformed mesh against an angle.
enum class SetColorsFloodType : int32_t {
  // Every vertex strictly inside the sphere.
  FloodSphere = 0,
  // The vertices inside the sphere reached from the seed through vertices
  // inside it.
  FloodConnectedSphere = 1,
  // The vertices whose path along the edges from the point (through a seed
  // corner) is shorter than the radius; the two types paint the same set.
  FloodPathStack = 2,
  FloodPathQueue = 3,
  // Faces across edges whose normal turns by at most the angle from their
  // neighbour's, or from the seed face's.
  FloodNormalToNeighbour = 4,
  FloodNormalToSeed = 5,
  // Faces across edges with a corner inside the sphere: their mean normal.
  FloodAreaNormal = 6,
};

struct PaintAroundPointRequest {
  // A face of the mesh, or -1 for the face nearest to the untransformed
  // point, found with the Mesh's query tree.
  int32_t face = -1;
  // In the coordinates the transform gives.
  PaintPoint point = PaintPoint::Zero();
  PaintTransform transform = PaintTransform::Identity();
  // A distance for types 0 to 3 and 6, an angle in radians for 4 and 5.
  float radius = 0;
  // Any value but 0 to 6 paints nothing.
  int32_t floodType = 0;
  ColorPaint paint;
  ColorBuffer colors;
};

// Paints the region of the request and returns its normal: the normalised
// mean normal of the region for FloodAreaNormal, (0, 0, 0) otherwise. The
// flood runs on the calling thread; only the final painting fans out, each
// byte painted by one thread. Throws OperationError, painting nothing, when
// the colour buffer is short, an index lies outside the vertices, the face
// is neither -1 nor a face of the mesh, face -1 finds no query tree built
// from this mesh, or a flood that walks neighbours (types 1 to 6) finds no
// topology cache built from it.
PaintPoint paintAroundPoint(const TempJSMesh& view, const PaintAroundPointRequest& request);

}  // namespace volcore
