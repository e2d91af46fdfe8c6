/*
 * Tests the strutfind flood fill, which labels each connected solid region of a layer by writing
 * 0x80000000 plus the region number into its pixels and fills the group's counters, plane bytes
 * and its overlap with the labelled layer below. Region 0 is a placeholder, so groups holds one
 * entry more than groupCount. Later tests check LayerAnalysis's top-pixel buffer, and the last
 * compares the fill's labels, with 0 and 3 threads, against referenceLabels, a single-threaded
 * column fill written out in this file.
 */
#include "strutfind/FloodFill.h"
#include "strutfind/LayerAnalysis.h"
#include "strutfind/LayerImage.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

using namespace bitmap::strutfind;
using namespace bitmap::strutfind::test;

namespace {

// Labels `layer` as the first layer of a print, or on `below`.
void label(Layer& layer, const Layer* below = nullptr, uint32_t position = 0) {
  // FloodFill takes a top-pixel buffer with one word per pixel; these tests only need a zeroed one
  // of the right size.
  std::vector<uint32_t> top(layer.pixelTotal(), 0);
  FloodFill(layer, below, position, top).labelLayer();
}

uint32_t groupAt(const Layer& layer, uint32_t x, uint32_t y) { return word(layer, y * layer.width + x) & 0xFFFFFF; }

}  // namespace

TEST(FloodFill, RegionsFoundInTheImage) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    uint32_t groups;
  };
  // Both single diagonals make one region, while the diagonal contact case splits in two: as in
  // referenceLabels, a column run seeds its diagonal neighbours only below its last pixel.
  const Case cases[] = {
      {"all empty", {"....", "....", "...."}, 0},
      {"3x3 block", {"###", "###", "###"}, 1},
      {"diagonal, upper pixel left of the lower one", {"#..", ".#.", "..."}, 1},
      {"diagonal, upper pixel right of the lower one", {".#.", "#..", "..."}, 1},
      // (2,2) touches the region only through (1,3), diagonally below-left of it.
      {"diagonal contact above a region filled earlier", {"#...", "#...", "#.#.", "##..", "...."}, 2},
      {"two separate blocks", {"##..##", "##..##"}, 2},
      {"ring around a hole", {"#####", "#...#", "#####"}, 1},
  };
  for (const Case& c : cases) {
    Layer layer = layerFromRows(c.rows);
    label(layer);
    EXPECT_EQ(layer.groupCount, c.groups) << c.name;
    EXPECT_EQ(layer.groups.size(), c.groups + 1) << c.name;  // the placeholder comes first
  }
}

TEST(FloodFill, BlockStatisticsAndLabels) {
  Layer layer = layerFromRows({"###.", "###.", "###."});
  label(layer);
  const Group& block = *layer.groups[1];
  EXPECT_EQ(block.id, 1u);
  EXPECT_EQ(block.numPixel, 9u);
  EXPECT_EQ(layer.pixelCount, 9u);
  EXPECT_EQ(block.xMin, 0);
  EXPECT_EQ(block.yMin, 0);
  // The ends are exclusive, one past the last column and row, while the expected spans are 2 for a
  // side of 3 pixels.
  EXPECT_EQ(block.xEnd, 3);
  EXPECT_EQ(block.yEnd, 3);
  EXPECT_EQ(block.spanX, 2);
  EXPECT_EQ(block.spanY, 2);
  // The fill writes 0x80000001 into the pixel and 128 into its byte of the blue plane; pixel 3 is
  // empty, so it keeps its word and its blue byte reads 0.
  EXPECT_EQ(word(layer, 0), 0x80000001u);
  EXPECT_EQ(word(layer, 3), emptyWord);  // empty pixels stay as they were
  EXPECT_EQ(layer.bluePlane[0], 128);
  EXPECT_EQ(layer.bluePlane[3], 0);
  // On the first layer of the list every region stands on the plate.
  EXPECT_EQ(block.supportedPixel, 0u);
  EXPECT_EQ(block.stackDepth, 0u);
  EXPECT_EQ(block.overlapCount, 0u);
  EXPECT_FLOAT_EQ(block.strengthPerPixel, 1.0f);
  EXPECT_FLOAT_EQ(block.plateStrength, 9.0f);
}

TEST(FloodFill, DiagonalContactBelowLeftKeepsTheUpperPixelApart) {
  Layer layer = layerFromRows({"#...", "#...", "#.#.", "##..", "...."});
  label(layer);
  EXPECT_EQ(groupAt(layer, 0, 0), 1u);
  EXPECT_EQ(groupAt(layer, 1, 3), 1u);
  // Column 0 and (1,3) make the five pixels of region 1; (2,2) sits diagonally above-right of
  // (1,3), so the scan only reaches it later, as region 2.
  EXPECT_EQ(groupAt(layer, 2, 2), 2u);
  EXPECT_EQ(layer.groups[1]->numPixel, 5u);
}

TEST(FloodFill, BlueBytesAreCountedAgainstTheTwoLimits) {
  const uint8_t blues[] = {255, 254, 60, 50, 49, 0};
  // All six pixels are solid with green 7 and differ only in their blue bytes; the test expects 5,
  // 2 and 2 for the three counters.
  Layer layer = layerFrom(6, 1, [&](uint32_t x, uint32_t) { return solidWord(blues[x], 7); });
  label(layer);
  const Group& row = *layer.groups[1];
  EXPECT_EQ(row.notFullBlueCount, 5u);
  EXPECT_EQ(row.almostNotBlueCount, 2u);
  EXPECT_EQ(row.islandBlueCount, 2u);
  EXPECT_EQ(layer.greenPlane[2], 7);
}

TEST(FloodFill, OverlapAndStackDepthFromTheRegionsBelow) {
  Layer below = layerFromRows({"##..##", "##..##"});
  label(below);
  below.groups[1]->stackDepth = 0;
  below.groups[2]->stackDepth = 3;
  Layer layer = layerFromRows({"######", "#....."});
  label(layer, &below, 1);
  const Group& bar = *layer.groups[1];
  // 4 is one more than the depth 3 of region 2; the bar rests on 3 pixels of region 1, (0,0),
  // (1,0) and (0,1), and on 2 of region 2, so 5 pixels are supported.
  EXPECT_EQ(bar.stackDepth, 4u);
  EXPECT_EQ(bar.supportedPixel, 5u);
  EXPECT_EQ(bar.overlapCount, 3u);
  ASSERT_EQ(bar.overlap.size(), 2u);
  EXPECT_EQ(bar.overlap[0].belowGroup, 1u);
  EXPECT_EQ(bar.overlap[0].pixels, 3u);
  EXPECT_EQ(bar.overlap[1].belowGroup, 2u);
  EXPECT_EQ(bar.overlap[1].pixels, 2u);
  EXPECT_FLOAT_EQ(bar.strengthPerPixel, 0.0f);  // set later by the placement
}

// Empty pixels below with colour bits, and labels that name no region, stand
// for nothing: they used to count as solid and index past the counters.
TEST(FloodFill, OnlyLabelledPixelsWithExistingGroupsCountBelow) {
  // 300 single-pixel regions on even columns of row 0; row 1 holds the test
  // pixels.
  const uint16_t width = 600;
  // 600 columns give 300 regions, so the group number 256 read from the first test word names a
  // region that exists.
  Layer below =
      layerFrom(width, 2, [](uint32_t x, uint32_t y) { return y == 0 && x % 2 == 0 ? solidWord() : emptyWord; });
  label(below);
  ASSERT_EQ(below.groupCount, 300u);
  word(below, width + 0) = 0xFF000100u;  // empty, colour bits reading as group 256
  word(below, width + 1) = 0xFF123400u;  // empty, colour bits far beyond the groups
  word(below, width + 2) = 0x80FFFFFFu;  // a label naming no region
  word(below, width + 3) = 0x80000000u;  // a label naming the placeholder
  Layer layer = layerFrom(width, 2, [](uint32_t x, uint32_t y) { return y == 1 && x < 4 ? solidWord() : emptyWord; });
  label(layer, &below, 1);
  ASSERT_EQ(layer.groupCount, 1u);
  EXPECT_EQ(layer.groups[1]->supportedPixel, 0u);
  EXPECT_TRUE(layer.groups[1]->overlap.empty());
  EXPECT_EQ(layer.groups[1]->stackDepth, 0u);
}

TEST(FloodFill, StrayLabelsInTheInputAreNotTakenForRegions) {
  Layer below = layerFromRows({"####"});
  label(below);
  Layer layer = layerFromRows({"####"});
  word(layer, 1) = 0x80ABCDEFu;  // looks labelled, names no region
  word(layer, 2) = 0x40000001u;  // neither opaque nor labelled
  label(layer, &below, 1);
  // The two marked words are not filled, so pixels 0 and 3 become separate regions, each resting
  // on one solid pixel below.
  EXPECT_EQ(layer.groupCount, 2u);
  EXPECT_EQ(layer.groups[1]->supportedPixel + layer.groups[2]->supportedPixel, 2u);
  EXPECT_EQ(layer.bluePlane[1], 0);
}

TEST(FloodFill, ALayerBelowThatCannotBeComparedFailsTheAnalysis) {
  Layer layer = layerFromRows({"##", "##"});
  Layer released = layerFromRows({"##", "##"});
  label(released);
  released.releaseBuffers();
  std::vector<uint32_t> top(4, 0);
  // A layer below whose buffers were released, and one of another width, are both refused when the
  // fill is built, before any labelling.
  EXPECT_THROW(FloodFill(layer, &released, 1, top), std::runtime_error);
  Layer wider = layerFromRows({"###", "###"});
  label(wider);
  EXPECT_THROW(FloodFill(layer, &wider, 1, top), std::runtime_error);
}

TEST(LayerAnalysis, TopPixelBufferHoldsTheHighestLayerOfEveryPixel) {
  bitmap::LayerList<Layer> layers;
  std::vector<uint32_t> top(4, 0);
  LayerAnalysis analysis(layers, top);
  const std::vector<std::vector<std::string>> print = {{"##", ".."}, {"#.", ".."}, {"#.", ".#"}};
  std::vector<std::vector<uint32_t>> after;
  for (const auto& rows : print) {
    analysis.analyse(std::make_shared<Layer>(layerFromRows(rows)), false);
    after.push_back(top);
  }
  // A covered pixel holds 0xFE000000 plus the position of the latest layer covering it; pixel 1
  // was covered only by layer 0 and keeps that word, and uncovered pixels stay 0.
  EXPECT_EQ(after[0], (std::vector<uint32_t>{0xFE000000u, 0xFE000000u, 0, 0}));
  EXPECT_EQ(after[2], (std::vector<uint32_t>{0xFE000002u, 0xFE000000u, 0, 0xFE000002u}));
  EXPECT_EQ(layers.size(), 3u);
}

TEST(LayerAnalysis, ATopPixelBufferOfAnotherSizeFailsBeforeTheAppend) {
  bitmap::LayerList<Layer> layers;
  std::vector<uint32_t> top(2, 0);
  auto layer = std::make_shared<Layer>(layerFromRows({"..", "##"}));
  // The 2-word buffer is too short for the 4-pixel layer, and the throw comes before the layer is
  // added to the list.
  EXPECT_THROW(LayerAnalysis(layers, top).analyse(layer, true), std::out_of_range);
  EXPECT_EQ(layers.size(), 0u);
}

namespace {

// The fill as a plain scan of every pixel in image order, one fill per
// fillable pixel met: the labels the analysis must reproduce.
std::vector<uint32_t> referenceLabels(std::vector<uint32_t> words, uint32_t width, uint32_t height) {
  // An empty word is opaque with a zero low byte, a fillable one opaque with a nonzero low byte;
  // labels and partly transparent words are neither.
  auto empty = [&](uint32_t i) { return (words[i] & 0xFF) == 0 && words[i] >> 24 == 255; };
  auto fillable = [&](uint32_t i) { return (words[i] & 0xFF) != 0 && words[i] >> 24 == 255; };
  uint32_t groups = 0;
  std::vector<uint32_t> stack;
  for (uint32_t start = 0; start < width * height; ++start) {
    if (!fillable(start)) continue;
    const uint32_t label = 0x80000000u | ++groups;
    stack.push_back(start);
    while (!stack.empty()) {
      const uint32_t c = stack.back() % width;
      uint32_t r = stack.back() / width;
      stack.pop_back();
      while (r > 0 && !empty((r - 1) * width + c)) --r;
      // A side's flag stays set along a run of fillable neighbours so that run is pushed once, and
      // clears at an empty neighbour so the next run is pushed again.
      bool spanLeft = false, spanRight = false;
      for (;; ++r) {
        const uint32_t i = r * width + c;
        // Only opaque words get the label, so a non-opaque word inside a column is crossed but
        // left as it was.
        if (words[i] >> 24 == 255) words[i] = label;
        auto side = [&](bool edge, uint32_t j, bool& span) {
          if (edge || empty(j))
            span = false;
          else if (fillable(j) && !span) {
            stack.push_back(j);
            span = true;
          }
        };
        side(c == 0, i - 1, spanLeft);
        side(c == width - 1, i + 1, spanRight);
        if (r == height - 1) break;
        if (empty(i + width)) {
          // Diagonals are tried only below the last pixel of a run, and only on a side not already
          // being followed, which is why a pixel diagonally above a filled run starts its own
          // region.
          if (c > 0 && fillable(i + width - 1) && !spanLeft) stack.push_back(i + width - 1);
          if (c < width - 1 && fillable(i + width + 1) && !spanRight) stack.push_back(i + width + 1);
          break;
        }
      }
    }
  }
  return words;
}

}  // namespace

TEST(FloodFill, LabelsAsAScanOfEveryPixelWouldOnRandomImages) {
  std::mt19937 random(11);
  for (int round = 0; round < 60; ++round) {
    // Sizes run from 1 to 40 by 1 to 30 and the solid share from 0 to 0.99; every third round also
    // scatters 0x40000001 words at a 5 percent share.
    const uint16_t width = 1 + random() % 40, height = 1 + random() % 30;
    const double solid = (random() % 100) / 100.0, other = round % 3 == 0 ? 0.05 : 0.0;
    std::uniform_real_distribution<double> chance(0, 1);
    Layer layer = layerFrom(width, height, [&](uint32_t, uint32_t) {
      const double roll = chance(random);
      return roll < other ? 0x40000001u : roll < other + solid ? solidWord() : emptyWord;
    });
    const std::vector<uint32_t> input(layer.pixels->data(), layer.pixels->data() + layer.pixelTotal());
    for (uint32_t threads : {0, 3}) {
      // Each thread count labels its own copy, since labelling overwrites the pixels that were
      // read.
      Layer copy = layerFrom(width, height, [&](uint32_t x, uint32_t y) { return input[y * width + x]; });
      std::vector<uint32_t> top(copy.pixelTotal(), 0);
      FloodFill(copy, nullptr, 0, top, threads).labelLayer();
      const std::vector<uint32_t> labels(copy.pixels->data(), copy.pixels->data() + copy.pixelTotal());
      ASSERT_EQ(labels, referenceLabels(input, width, height)) << "round " << round << ", " << threads << " threads";
    }
  }
}
