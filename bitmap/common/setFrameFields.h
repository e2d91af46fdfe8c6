// Sets the frame's "width", "height" and "sliceCount" on an AnalyseSlice
// result, in that order.
#pragma once

#include "FrameSettings.h"

#include <napi.h>

namespace bitmap {

void setFrameFields(Napi::Object result, const FrameSettings& frame);

}  // namespace bitmap
