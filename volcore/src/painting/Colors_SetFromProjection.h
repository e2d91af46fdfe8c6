// colorsSetFromProjection(positions, indices, colours, first, second, third,
// keep, value, mask, width, height) of Geometry: paints every vertex whose
// projection through third × second × first falls on a selecting pixel of
// the width × height mask (painting/maskProjection.h), on the JS thread, and
// returns {success: true}. A colour buffer shorter than the vertex count, a
// mask shorter than its pixels, a width or height that is not a whole number
// from 0 to 2^32 - 1, a buffer that was detached, or a fault while painting
// returns {success: false, error: "SetColors errror "}. The matrices are read
// (their getters run) before any buffer pointer is taken. A failed argument check
// returns the checker's message, logged first as "checkResult" while logging
// is on.
#pragma once

#include <napi.h>

namespace volcore {

struct Mesh;

class Colors_SetFromProjection {
 public:
  static Napi::Value Init(const Napi::CallbackInfo& info, Mesh& mesh);
};

}  // namespace volcore
