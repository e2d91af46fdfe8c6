// Gives every NaN sample of a grid of values a number from the samples
// around it, by one pass in sample order (x fastest, then y, then z; sample
// x + side0 (y + side1 z)) that carries a current value s, NaN at first:
// - at the start of each sheet z > 0, s is the value of sample (0, 0, z - 1),
//   and at the start of each row y > 0 the value of sample (0, y - 1, z);
// - a NaN sample takes s when s is a number;
// - a sample holding a number becomes s and is copied backwards over the
//   samples still unreached by an earlier number: those of its row after the
//   last sample of the row that held a number, then the rows of its sheet
//   after the last row that held one, then the sheets after the last sheet
//   that held one.
// The result depends on that order. A grid without NaN is left unchanged;
// one without any number stays all NaN.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace volcore::kernels {

// values holds side0 x side1 x side2 samples.
void fill_nan_samples(std::span<float> values, const std::array<int32_t, 3>& side);

}  // namespace volcore::kernels
