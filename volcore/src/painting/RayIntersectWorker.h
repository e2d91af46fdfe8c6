// The JS entry of the ray picks, the Geometry methods rayIntersectFrontFace
// (front-face flag set) and rayIntersectFirst (flag cleared):
//   (positions, indices, flag, origin {x, y, z}, direction {x, y, z},
//    maxDistance)
// checked as object, object, boolean, object, object, number under
// "Geometry3D.RayIntersectWorker"; the flag has no effect. Runs the pick of
// painting/rayPick.h on the JS thread and returns {intersected, position,
// normal, backface, distance, face, success: true}, the keys from position to
// face only on a hit, position and normal as Float32Arrays of 3. The origin
// and direction are read (their getters run) before any buffer pointer is
// taken. A failed pick, or a buffer that was detached, returns {success:
// false, error: "RayIntersectWorker error"}.
#pragma once

#include <napi.h>

namespace volcore {

struct Mesh;

class RayIntersectWorker {
 public:
  static Napi::Value Init(const Napi::CallbackInfo& info, Mesh& mesh, bool frontFace);
};

}  // namespace volcore
