// Many integer lists packed in one array: list v starts at data[offsets[v]]
// with its item count, followed by its items.
#pragma once

#include <cstdint>
#include <vector>

namespace volcore {

struct MPackedInds {
  std::vector<int32_t> offsets;
  std::vector<int32_t> data;

  int32_t Count(int32_t list) const { return data[offsets[list]]; }
  const int32_t* Items(int32_t list) const { return data.data() + offsets[list] + 1; }
};

}  // namespace volcore
