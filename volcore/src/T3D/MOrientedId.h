// An element id with an orientation: id >= 0 is the element as stored, ~id
// the same element reversed.
#pragma once

#include <cstdint>

namespace volcore {

struct MOrientedId {
  int32_t id = 0;

  // The element behind either form: id XOR (id >> 31), arithmetic shift.
  int32_t Index() const { return id ^ (id >> 31); }
  bool IsReversed() const { return id < 0; }
  MOrientedId Reversed() const { return {~id}; }
  bool operator==(const MOrientedId& o) const { return id == o.id; }
};

}  // namespace volcore
