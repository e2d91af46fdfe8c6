// One intersection of a ray with a triangle: the face, a geometry id (-1 when
// no geometry is named), the barycentric weights u and v of the face's
// corners 1 and 2, and the ray parameter t of the meeting point.
#pragma once

namespace volcore::kernels {

struct Hit {
  int id = -1;
  int gid = -1;
  float u = 0;
  float v = 0;
  float t = 0;
};

}  // namespace volcore::kernels
