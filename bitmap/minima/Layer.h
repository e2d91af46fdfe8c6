// An analysed layer of minima: labelled solid pixels (alpha kSolidMarker) and
// its islands.
#pragma once

#include "common/LayerRecord.h"
#include "minima/Group.h"

#include <cstdint>

namespace bitmap::minima {

constexpr uint8_t kSolidMarker = 128;

using Layer = LayerRecord<Group>;

}  // namespace bitmap::minima
