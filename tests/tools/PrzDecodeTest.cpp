// The run-length decoding of .prz layers: every code kind and length width,
// steps with and without their length byte, modulo-256 steps, empty runs,
// runs past the image and codes cut off by the field's end. Each row gives
// the codes and the runs they must write, from which the test builds the
// expected image (unwritten pixels 0).
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "przdump/PrzParser.h"

namespace przdump {
namespace {

struct DecodeCase {
  const char* name;
  std::vector<uint8_t> codes;
  uint64_t pixels;
  std::vector<std::pair<uint8_t, uint64_t>> runs;  // value, length
  uint64_t dropped = 0;
  bool cutOff = false;
  uint64_t cutOffAt = 0;
};

std::vector<uint8_t> imageOfRuns(const DecodeCase& c) {
  std::vector<uint8_t> image;
  for (auto [value, length] : c.runs) image.insert(image.end(), length, value);
  image.resize(c.pixels, 0);
  return image;
}

TEST(PrzDecode, EveryCodeWritesItsRuns) {
  const DecodeCase cases[] = {
      {"kinds 3, 0, 1 and a step", {0xC5, 0x02, 0x50, 0x80, 0x01, 0xA3}, 40, {{255, 5}, {0, 2}, {128, 16}, {125, 1}}},
      {"four-bit length 15", {0xCF}, 20, {{255, 15}}},
      {"one length byte: 16", {0xD0, 0x01}, 20, {{255, 16}}},
      {"one length byte: 4095", {0xDF, 0xFF}, 5000, {{255, 4095}}},
      {"two length bytes: 4096", {0xE0, 0x01, 0x00}, 5000, {{255, 4096}}},
      {"two length bytes: all bits", {0x6F, 0x33, 0xFF, 0xFF}, 1 << 20, {{0x33, 0xFFFFF}}},
      {"three length bytes: 2^20", {0xF0, 0x01, 0x00, 0x00}, 1 << 20, {{255, 1 << 20}}},
      {"three length bytes: each in place", {0xF3, 0x01, 0x02, 0x03}, 1 << 21, {{255, 0x102033}}},
      {"grey byte before the length byte", {0x51, 0x40, 0x02}, 40, {{0x40, 33}}},
      {"step with its length byte", {0x50, 0x10, 0x01, 0x92, 0x05}, 40, {{0x10, 16}, {0x12, 5}}},
      {"steps of one pixel", {0x81, 0x8F, 0xA2}, 10, {{1, 1}, {16, 1}, {14, 1}}},
      {"steps wrap modulo 256", {0xA1, 0x81, 0x50, 0xFE, 0x00, 0x83}, 10, {{255, 1}, {0, 1}, {0xFE, 0}, {1, 1}}},
      {"empty runs write nothing", {0x00, 0xB3, 0x00, 0x80, 0x40, 0x09, 0x80}, 10, {{253, 1}, {9, 1}}},
      {"runs past the image are clipped", {0xC4, 0x0F, 0x41, 0x07}, 10, {{255, 4}, {0, 6}}, 10, false, 0},
      {"no image at all", {0xC4}, 0, {}, 4, false, 0},
      {"grey byte cut off", {0xC2, 0x40}, 10, {{255, 2}}, 0, true, 1},
      {"length byte cut off after the grey byte", {0x50, 0x80}, 10, {}, 0, true, 0},
      {"step length byte cut off", {0x81, 0x90}, 10, {{1, 1}}, 0, true, 1},
      {"two of three length bytes", {0xC1, 0xF0, 0x01, 0x00}, 10, {{255, 1}}, 0, true, 1},
      {"no codes", {}, 5, {}},
  };
  for (const DecodeCase& c : cases) {
    // A buffer that held another layer: every pixel is written.
    std::vector<uint8_t> image(c.pixels + 1, 0xAA);
    LayerDamage damage = decodePrzLayer(c.codes.data(), c.codes.size(), image.data(), c.pixels);
    EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.begin() + static_cast<ptrdiff_t>(c.pixels)), imageOfRuns(c))
        << c.name;
    EXPECT_EQ(image[c.pixels], 0xAA) << c.name << ": wrote past the image";
    EXPECT_EQ(damage.pixelsDropped, c.dropped) << c.name;
    EXPECT_EQ(damage.codeCutOff, c.cutOff) << c.name;
    EXPECT_EQ(damage.cutOffAt, c.cutOffAt) << c.name;
  }
}

}  // namespace
}  // namespace przdump
