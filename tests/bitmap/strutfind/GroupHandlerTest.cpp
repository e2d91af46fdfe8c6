/*
 * Tests GroupHandler, which runs one task per labelled group of a layer, inline with zero threads
 * or spread over workers, and sums the tasks' results. The tests check that group 0 is never
 * handed out, that each real group runs once, that a failure surfaces only after every task has
 * run, and that supportLayer gives first-layer groups the plate strength.
 */
#include "strutfind/FloodFill.h"
#include "strutfind/GroupHandler.h"
#include "strutfind/LayerImage.h"
#include "strutfind/PlacementFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

using namespace bitmap::strutfind;
using namespace bitmap::strutfind::test;

namespace {

// A first layer with `count` separate regions.
Layer layerWithRegions(uint16_t count) {
  // Solid pixels on even columns of a single row, so each of the `count` pixels is its own region.
  Layer layer = layerWhere(uint16_t(count * 2), 1, [](uint32_t x, uint32_t) { return x % 2 == 0; });
  std::vector<uint32_t> top(layer.pixelTotal(), 0);
  FloodFill(layer, nullptr, 0, top).labelLayer();
  return layer;
}

}  // namespace

TEST(GroupHandler, EveryGroupGetsOneTaskAndTheResultsAreSummed) {
  Layer layer = layerWithRegions(50);
  for (uint32_t threads : {0, 1, 8}) {
    std::vector<std::atomic<int>> seen(51);
    const uint32_t total = GroupHandler(layer, nullptr, 0, threads).forEachGroup([&](uint32_t group) {
      ++seen[group];
      return group;
    });
    // Each task returns its group number, so the sum is 1 + 2 + ... + 50 = 1275 for every thread
    // count.
    EXPECT_EQ(total, 50u * 51u / 2u) << threads << " threads";
    EXPECT_EQ(seen[0], 0);
    for (uint32_t group = 1; group <= 50; ++group) EXPECT_EQ(seen[group], 1) << group;
  }
}

TEST(GroupHandler, AFailingTaskFailsTheLayerAfterEveryTaskHasRun) {
  Layer layer = layerWithRegions(20);
  std::atomic<int> ran{0};
  auto failing = [&](uint32_t group) -> uint32_t {
    ++ran;
    if (group == 7 || group == 12) throw std::runtime_error("group " + std::to_string(group) + " failed");
    return 1;
  };
  try {
    GroupHandler(layer, nullptr, 0, 4).forEachGroup(failing);
    FAIL() << "the failure was lost";
  } catch (const std::runtime_error& error) {
    // Groups 7 and 12 both throw, and with 4 threads the error reported is the one from group 7.
    EXPECT_STREQ(error.what(), "group 7 failed");
  }
  EXPECT_EQ(ran.load(), 20);
}

using GroupHandlerPlacement = PlacementSettingsTest;

TEST_F(GroupHandlerPlacement, ZeroThreadsStillRunsEveryGroup) {
  placementSettings.strengthOfPlatePixel = 5;
  Layer layer = layerWithRegions(3);
  GroupHandler(layer, nullptr, 0, 0).supportLayer();
  for (uint32_t group = 1; group <= 3; ++group) EXPECT_FLOAT_EQ(layer.groups[group]->strengthPerPixel, 5.0f);
}
