// Gives a mesh being read its vertex and triangle rows, reporting progress
// 10 after the vertices, then 15 and 19 after the triangles.
#pragma once

#include <cstdint>
#include <functional>

#include "files/reportProgress.h"
#include "mesh/SharedJSMesh.h"

inline void sizeMesh(SharedJSMesh* out, int64_t vertexRows, int64_t triangleRows,
                     const std::function<void(int)>& progress) {
  out->V.resize(vertexRows, 3);
  reportProgress(progress, 10);
  out->F.resize(triangleRows, 3);
  reportProgress(progress, 15);
  reportProgress(progress, 19);
}
