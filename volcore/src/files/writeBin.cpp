#include "files/writeBin.h"

#include <bit>
#include <cstdint>

#include "files/writeRows.h"

static_assert(std::endian::native == std::endian::little, "the binary mesh format is little-endian");

bool writeBin(FILE* file, kernels::VerticesRef V, kernels::FacesRef F, uint32_t value,
              const std::function<void(int)>& /*progress*/) {
  const int64_t indexCount = 3 * int64_t{F.rows()};
  const int64_t floatCount = 3 * int64_t{V.rows()};
  if (indexCount > INT32_MAX || floatCount > INT32_MAX) {
    std::fclose(file);
    return false;
  }
  const int32_t header[5] = {2, 12, static_cast<int32_t>(indexCount), static_cast<int32_t>(floatCount),
                             static_cast<int32_t>(value)};
  const bool written = std::fwrite(header, sizeof header, 1, file) == 1 && writeRows(file, F) &&
                       writeRows(file, V) && std::fflush(file) == 0;
  // The close must succeed too: it may be the write that meets a full disk.
  const bool closed = std::fclose(file) == 0;
  return written && closed;
}
