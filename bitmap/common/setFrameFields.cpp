/*
 * Copies the frame's width, height and slice count onto a result object, under the same names as
 * the frame's fields.
 */
#include "setFrameFields.h"

namespace bitmap {

void setFrameFields(Napi::Object result, const FrameSettings& frame) {
  result.Set("width", frame.width);
  result.Set("height", frame.height);
  result.Set("sliceCount", frame.sliceCount);
}

}  // namespace bitmap
