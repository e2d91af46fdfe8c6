// strutfind's settings beside the statics of the analysis classes: the frame's
// four, the support strength as the frame reads it first, and whether the
// analysis places supports at all.
#pragma once

#include "FrameSettings.h"

namespace strutfind {

struct StrutfindSettings {
  bitmap::FrameSettings frame;
  float supportStrength = 0;
  bool addSupport = true;
};

}  // namespace strutfind
