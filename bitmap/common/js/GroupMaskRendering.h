// GroupToBitmap's job in suction and minima: the group mask of one group,
// handed to the callback as (mask Buffer, width, height, centre column,
// centre row). Holds its own share of the layer image, so a release of the
// layer while the job is queued does not pull the pixels from under it.
#pragma once

#include "common/GroupMask.h"
#include "common/PixelBox.h"
#include "common/PixelImage.h"

#include <napi.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace bitmap {

class GroupMaskRendering {
 public:
  GroupMaskRendering(std::shared_ptr<const PixelImage> pixels, PixelBox box, uint32_t group, uint8_t marker)
      : pixels_(std::move(pixels)), box_(box), group_(group), marker_(marker) {}

  void render();
  std::vector<napi_value> arguments(Napi::Env env) const;

 private:
  std::shared_ptr<const PixelImage> pixels_;
  PixelBox box_;
  uint32_t group_;
  uint8_t marker_;
  GroupMask mask_;
};

}  // namespace bitmap
