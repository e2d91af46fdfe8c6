// A realistic layer of a resin print at 7680 x 4320: a plate of hollowed parts
// (elliptic walls around a cavity) among support pillars. `layer` shifts the
// sizes a little, as consecutive layers of a print do.
#pragma once

#include "common/PixelImage.h"

#include <cstdint>
#include <memory>

namespace bitmap::bench {

constexpr uint16_t kWidth = 7680;
constexpr uint16_t kHeight = 4320;

inline std::shared_ptr<PixelImage> printLayer(int layer) {
  constexpr uint32_t kEmpty = 0xFF000000u;
  constexpr uint32_t kSolid = 0xFFC8C8C8u;
  auto image = std::make_shared<PixelImage>(kWidth, kHeight);
  std::fill(image->data(), image->data() + image->pixelCount(), kEmpty);
  auto ellipse = [&](double cx, double cy, double rx, double ry, uint32_t value) {
    for (int y = static_cast<int>(cy - ry); y <= static_cast<int>(cy + ry); ++y) {
      for (int x = static_cast<int>(cx - rx); x <= static_cast<int>(cx + rx); ++x) {
        const double u = (x - cx) / rx;
        const double v = (y - cy) / ry;
        if (image->contains(x, y) && u * u + v * v <= 1) (*image)[size_t(y) * kWidth + x] = value;
      }
    }
  };
  // Six hollowed parts, walls 60 pixels thick.
  for (int part = 0; part < 6; ++part) {
    const double cx = 1100 + (part % 3) * 2600;
    const double cy = 1150 + (part / 3) * 2050;
    const double rx = 900 + 10 * (layer % 7);
    const double ry = 700 + 10 * (layer % 5);
    ellipse(cx, cy, rx, ry, kSolid);
    ellipse(cx, cy, rx - 60, ry - 60, kEmpty);
  }
  // Support pillars between the parts.
  for (int i = 0; i < 600; ++i) {
    const double x = 40 + (i * 977) % (kWidth - 80);
    const double y = 40 + (i * 613) % (kHeight - 80);
    ellipse(x, y, 9, 9, kSolid);
  }
  return image;
}

}  // namespace bitmap::bench
