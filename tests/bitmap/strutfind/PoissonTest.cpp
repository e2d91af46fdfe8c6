#include "strutfind/FloodFill.h"
#include "strutfind/LayerImage.h"
#include "strutfind/PlacementFixture.h"
#include "strutfind/Poisson.h"

#include <gtest/gtest.h>

#include <limits>

using namespace bitmap::strutfind;
using namespace bitmap::strutfind::test;

namespace {

// A layer labelled on `below` (or as the first layer when there is none).
class BalanceTest : public PlacementSettingsTest {
 protected:
  Layer labelled(Layer layer, const Layer* below) {
    std::vector<uint32_t> top(layer.pixelTotal(), 0);
    FloodFill(layer, below, below ? 1 : 0, top).labelLayer();
    return layer;
  }
  // The first layer of a print, one region, whose strengthPerPixel and
  // stackDepth are given.
  Layer base(uint16_t width, uint16_t height, float strengthPerPixel, uint32_t stackDepth) {
    Layer layer = labelled(layerWhere(width, height, [](uint32_t, uint32_t) { return true; }), nullptr);
    layer.groups[1]->strengthPerPixel = strengthPerPixel;
    layer.groups[1]->stackDepth = stackDepth;
    return layer;
  }
  Poisson balanced(Layer& layer, const Layer* below, uint32_t group = 1) {
    Poisson poisson(*layer.groups[group], layer, below, below ? 1 : 0);
    poisson.balanceStrength();
    return poisson;
  }
};

}  // namespace

TEST_F(BalanceTest, AnIslandOfAHundredPixelsAsksForCeilOfNeedOverStrength) {
  Layer empty = labelled(layerWhere(10, 10, [](uint32_t, uint32_t) { return false; }), nullptr);
  Layer layer = labelled(layerWhere(10, 10, [](uint32_t, uint32_t) { return true; }), &empty);
  Poisson poisson = balanced(layer, &empty);
  EXPECT_TRUE(poisson.island());
  EXPECT_EQ(poisson.neededSupports(), 4u);
  EXPECT_EQ(poisson.supportCount(), 4u);
  EXPECT_EQ(poisson.generateSupports(), 4u);
  for (const auto& support : layer.groups[1]->supports) EXPECT_TRUE(support->isMinima);
  // Strength passed on: 4 supports of 30 over 100 pixels.
  EXPECT_FLOAT_EQ(layer.groups[1]->strengthPerPixel, 1.2f);
}

TEST_F(BalanceTest, TheFirstLayerGetsNoSupportAndPassesThePlateStrength) {
  placementSettings.strengthOfPlatePixel = 3;
  Layer layer = base(10, 10, 1, 0);
  Poisson poisson = balanced(layer, nullptr);
  EXPECT_EQ(poisson.supportCount(), 0u);
  EXPECT_EQ(poisson.generateSupports(), 0u);
  EXPECT_FLOAT_EQ(layer.groups[1]->strengthPerPixel, 3.0f);
  EXPECT_TRUE(layer.groups[1]->voxels.empty());
}

TEST_F(BalanceTest, AOnePixelGroupGetsNoSupportAndPassesNothing) {
  Layer empty = labelled(layerWhere(5, 5, [](uint32_t, uint32_t) { return false; }), nullptr);
  Layer layer = labelled(layerWhere(5, 5, [](uint32_t x, uint32_t y) { return x == 2 && y == 2; }), &empty);
  Poisson poisson = balanced(layer, &empty);
  EXPECT_EQ(poisson.generateSupports(), 0u);
  EXPECT_FLOAT_EQ(layer.groups[1]->strengthPerPixel, 0.0f);
}

TEST_F(BalanceTest, AGroupWithEveryBlueByteFullGetsNoSupport) {
  Layer empty = labelled(layerWhere(10, 10, [](uint32_t, uint32_t) { return false; }), nullptr);
  Layer layer = labelled(layerWhere(
                             10, 10, [](uint32_t, uint32_t) { return true; }, 255),
                         &empty);
  Poisson poisson = balanced(layer, &empty);
  EXPECT_EQ(poisson.supportCount(), 0u);
  EXPECT_EQ(poisson.generateSupports(), 0u);
}

// A group standing wholly on one region below, by the depth of its stack
// against distCloseToIsland (2).
TEST_F(BalanceTest, StrengthReceivedFromBelowByStackDepth) {
  struct Case {
    const char* name;
    uint32_t belowDepth;
    float belowStrength;
    uint8_t blue;
    float need, received;
    uint32_t supports;
  };
  const Case cases[] = {
      // Deep stack: need 100 - 1 * 1 * 100 = 0; only the fallback can add one.
      {"deep, blue 128", 5, 1.0f, 128, 0, 100, 0},
      {"deep, almost no blue: fallback", 5, 1.0f, 10, 0, 100, 1},
      // Depth equal to distCloseToIsland: the shared pixels count unweighted.
      {"depth 2, weak below", 1, 0.25f, 128, 0, 100, 0},
      // Near an island: weighted by closeToIslandStrengthTransmited (1.2).
      {"depth 1, weak below", 0, 0.5f, 128, 40, 50, 2},
  };
  for (const Case& c : cases) {
    Layer below = base(10, 10, c.belowStrength, c.belowDepth);
    Layer layer = labelled(layerWhere(
                               10, 10, [](uint32_t, uint32_t) { return true; }, c.blue),
                           &below);
    Poisson poisson = balanced(layer, &below);
    EXPECT_FALSE(poisson.island()) << c.name;
    EXPECT_FLOAT_EQ(poisson.need(), c.need) << c.name;
    EXPECT_FLOAT_EQ(poisson.received(), c.received) << c.name;
    EXPECT_EQ(poisson.generateSupports(), c.supports) << c.name;
  }
}

TEST_F(BalanceTest, WithoutVoronoiIterationsEverySupportIsDropped) {
  placementSettings.maxVoronoiIteration = 0;
  Layer empty = labelled(layerWhere(10, 10, [](uint32_t, uint32_t) { return false; }), nullptr);
  Layer layer = labelled(layerWhere(10, 10, [](uint32_t, uint32_t) { return true; }), &empty);
  Poisson poisson = balanced(layer, &empty);
  EXPECT_EQ(poisson.supportCount(), 4u);
  EXPECT_EQ(poisson.generateSupports(), 0u);
  EXPECT_TRUE(layer.groups[1]->supports.empty());
}

// An island multiplier beyond reason used to turn an infinity into a count
// and allocate for it: the count is bounded by the places to put supports.
TEST_F(BalanceTest, TheSupportCountNeverExceedsTheCandidates) {
  for (float multiplier : {2.0f, 1e30f, std::numeric_limits<float>::infinity()}) {
    placementSettings.islandSupportMultiplier = multiplier;
    Layer empty = labelled(layerWhere(4, 3, [](uint32_t, uint32_t) { return false; }), nullptr);
    Layer layer = labelled(layerWhere(4, 3, [](uint32_t, uint32_t) { return true; }), &empty);
    Poisson poisson = balanced(layer, &empty);
    const uint32_t placed = poisson.generateSupports();
    EXPECT_GE(placed, 1u) << multiplier;
    EXPECT_LE(placed, 12u) << multiplier;
    EXPECT_EQ(layer.groups[1]->supports.size(), placed);
  }
}

// Settings that the entry rejects still never reach an integer as an
// infinity here: the counts stay bounded and nothing is placed off the group.
TEST_F(BalanceTest, DegenerateQuotientsStayBounded) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float settings[][3] = {{0, 1, 1}, {30, 0, 0}, {nan, 1, 1}, {-30, 1, 1}};
  for (const auto& s : settings) {
    placementSettings.supportStrength = s[0];
    placementSettings.growthStrength = s[1];
    placementSettings.firstSupportMinStrength = s[2];
    placementSettings.numberOfSamplePerSupport = s[2] == 0 ? -1 : 10;
    Layer empty = labelled(layerWhere(10, 10, [](uint32_t, uint32_t) { return false; }), nullptr);
    Layer layer = labelled(layerWhere(10, 10, [](uint32_t, uint32_t) { return true; }), &empty);
    Poisson poisson = balanced(layer, &empty);
    EXPECT_LE(poisson.generateSupports(), 100u);
  }
}

// Support and seed loops used to count in 16 bits and never ended past 65,535
// supports in one group.
TEST_F(BalanceTest, MoreThan65535SupportsInOneGroup) {
  placementSettings.supportStrength = 1;
  placementSettings.numberOfSamplePerSupport = 1;
  placementSettings.maxVoronoiIteration = 1;
  Layer empty = labelled(layerWhere(280, 250, [](uint32_t, uint32_t) { return false; }), nullptr);
  Layer layer = labelled(layerWhere(280, 250, [](uint32_t, uint32_t) { return true; }), &empty);
  Poisson poisson = balanced(layer, &empty);
  ASSERT_EQ(poisson.supportCount(), 70000u);
  EXPECT_EQ(poisson.generateSupports(), 70000u);
  EXPECT_EQ(layer.groups[1]->supports.size(), 70000u);
}
