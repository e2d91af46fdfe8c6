// Scanline flood fill over 4-neighbours by horizontal spans: from a seed,
// finds the fillable span around it, takes the whole span, and seeds the rows
// above and below once per stretch of fillable pixels along it. Reads the
// image row by row, so it suits large regions of large images.
//
// Region provides bool fillable(size_t index) const (fillable pixels are the
// ones not yet taken) and void takeSpan(size_t rowStart, size_t begin,
// size_t end, uint16_t y), which takes the pixels rowStart + begin up to
// rowStart + end (excluded) of row y and must make them non-fillable. A
// region whose fillable pixels are those passing one PixelTest may say so
// with static constexpr PixelTest kFillable and const uint32_t* pixels()
// const: the rows beside each span are then scanned four pixels at a time.
#pragma once

#include "common/findPixel.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bitmap {

namespace detail {

template <class Region>
concept HasFillableTest = requires(const Region& region) {
  { Region::kFillable } -> std::convertible_to<PixelTest>;
  { region.pixels() } -> std::convertible_to<const uint32_t*>;
};

// Pushes the first pixel of each stretch of fillable pixels of row
// `rowStart` between columns begin and end.
template <class Region>
void seedRow(size_t rowStart, size_t begin, size_t end, std::vector<uint32_t>& stack, const Region& region) {
  if constexpr (HasFillableTest<Region>) {
    constexpr PixelTest fillable = Region::kFillable;
    constexpr PixelTest taken{fillable.mask, fillable.value, !fillable.equal};
    const uint32_t* row = region.pixels() + rowStart;
    for (size_t x = findPixel(row, begin, end, fillable); x < end;
         x = findPixel(row, findPixel(row, x, end, taken), end, fillable)) {
      stack.push_back(static_cast<uint32_t>(rowStart + x));
    }
  } else {
    bool seeded = false;
    for (size_t x = begin; x < end; ++x) {
      if (!region.fillable(rowStart + x)) {
        seeded = false;
      } else if (!seeded) {
        stack.push_back(static_cast<uint32_t>(rowStart + x));
        seeded = true;
      }
    }
  }
}

// The first column at or after `from` of row `rowStart` that is not fillable.
template <class Region>
size_t spanEnd(size_t rowStart, size_t from, size_t width, const Region& region) {
  if constexpr (HasFillableTest<Region>) {
    constexpr PixelTest taken{Region::kFillable.mask, Region::kFillable.value, !Region::kFillable.equal};
    return findPixel(region.pixels() + rowStart, from, width, taken);
  } else {
    size_t end = from;
    while (end < width && region.fillable(rowStart + end)) ++end;
    return end;
  }
}

}  // namespace detail

template <class Region>
void rowScanFill(size_t seed, uint16_t width, uint16_t height, std::vector<uint32_t>& stack, Region& region) {
  stack.push_back(static_cast<uint32_t>(seed));
  while (!stack.empty()) {
    const size_t popped = stack.back();
    stack.pop_back();
    if (!region.fillable(popped)) continue;
    const auto y = static_cast<uint16_t>(popped / width);
    const size_t rowStart = static_cast<size_t>(y) * width;
    size_t begin = popped - rowStart;
    while (begin > 0 && region.fillable(rowStart + begin - 1)) --begin;
    const size_t end = detail::spanEnd(rowStart, popped - rowStart + 1, width, region);
    region.takeSpan(rowStart, begin, end, y);
    if (y > 0) detail::seedRow(rowStart - width, begin, end, stack, region);
    if (y + 1 < height) detail::seedRow(rowStart + width, begin, end, stack, region);
  }
}

}  // namespace bitmap
