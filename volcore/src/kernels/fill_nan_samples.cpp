#include "kernels/fill_nan_samples.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "parallel/parallel_for_loop.h"

namespace volcore::kernels {

namespace {

bool gridHoldsNaN(std::span<const float> values) {
  std::atomic<bool> found{false};
  const int64_t rows = (static_cast<int64_t>(values.size()) + 4095) / 4096;
  parallel_for_loop_no_reminder(
      static_cast<unsigned>(rows),
      [&](int begin, int end) {
        const size_t first = size_t(begin) * 4096, last = std::min(values.size(), size_t(end) * 4096);
        bool nan = false;
        for (size_t i = first; i < last; ++i) nan |= std::isnan(values[i]);
        if (nan) found = true;
      },
      true);
  return found;
}

// Sets values[begin, end) to s; nothing when end <= begin.
void fillSampleRange(std::span<float> values, int64_t begin, int64_t end, float s) {
  if (begin < end) std::fill(values.begin() + begin, values.begin() + end, s);
}

}  // namespace

void fill_nan_samples(std::span<float> values, const std::array<int32_t, 3>& side) {
  // A pass without NaN changes nothing: every sample becomes s and fills
  // nothing behind it. Most grids hold none, and the scan runs in parallel.
  if (!gridHoldsNaN(values)) return;
  const int64_t nx = side[0], ny = side[1], nz = side[2];
  const int64_t row = nx, sheet = nx * ny;
  float s = std::numeric_limits<float>::quiet_NaN();
  int64_t sz = -1;
  for (int64_t z = 0; z < nz; ++z) {
    int64_t sy = -1;
    if (z > 0) s = values[sheet * (z - 1)];
    for (int64_t y = 0; y < ny; ++y) {
      int64_t sx = -1;
      if (y > 0) s = values[row * (y - 1) + sheet * z];
      const int64_t rowStart = row * y + sheet * z;
      for (int64_t x = 0; x < nx; ++x) {
        float& sample = values[rowStart + x];
        if (std::isnan(sample)) {
          if (!std::isnan(s)) sample = s;
          continue;
        }
        s = sample;
        // Backwards: the rest of this row, the rows of this sheet, then the
        // sheets that no number reached yet.
        fillSampleRange(values, rowStart + sx + 1, rowStart + x, s);
        fillSampleRange(values, row * (sy + 1) + sheet * z, rowStart, s);
        fillSampleRange(values, sheet * (sz + 1), sheet * z, s);
        sx = x;
        sy = y;
        sz = z;
      }
    }
  }
}

}  // namespace volcore::kernels
