// An analysed layer of suction: labelled empty pixels (alpha kEmptyMarker)
// and its regions.
#pragma once

#include "common/LayerRecord.h"
#include "suction/SuctionSlice.h"

#include <cstdint>

namespace bitmap::suction {

constexpr uint8_t kEmptyMarker = 254;

using Layer = LayerRecord<SuctionSlice>;

}  // namespace bitmap::suction
