// Support placement on generated stacks of layers: where supports go, how
// many, and that runs agree.
#include "strutfind/GroupHandler.h"
#include "strutfind/LayerAnalysis.h"
#include "strutfind/LayerImage.h"
#include "strutfind/PixelWord.h"
#include "strutfind/PlacementFixture.h"
#include "strutfind/Poisson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace bitmap::strutfind;
using namespace bitmap::strutfind::test;

namespace {

// All stacks share this 240 by 160 image, and support pixel indexes are checked below as y * width
// + x with this width.
constexpr uint16_t width = 240;
constexpr uint16_t height = 160;

using Shape = std::function<bool(uint32_t x, uint32_t y, uint32_t layer)>;

// Half-open: left and top are inside, right and bottom are not, so inBox(x, y, 10, 10, 60, 60)
// covers 50 by 50 pixels.
bool inBox(uint32_t x, uint32_t y, uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) {
  return x >= left && x < right && y >= top && y < bottom;
}

// x - cx is taken in double, so an unsigned x smaller than cx gives a negative offset, not a
// wrapped one. Points exactly at distance r count as inside.
bool inDisc(uint32_t x, uint32_t y, double cx, double cy, double r) { return std::hypot(x - cx, y - cy) <= r; }

struct Stack {
  const char* name;
  uint32_t layers;
  Shape shape;
};

// A pillar under a wide slab; a block with an island floating beside it; an
// arch whose deck spans two piers and overhangs them.
const Stack stacks[] = {
    {"pillar under a wide slab", 14,
     [](uint32_t x, uint32_t y, uint32_t z) {
       // Layers 0..7 hold a disc of radius 8 at (120, 80). From layer 8 on there is a 180 by 120
       // slab that overhangs the pillar on every side.
       return z < 8 ? inDisc(x, y, 120, 80, 8) : inBox(x, y, 30, 20, 210, 140);
     }},
    {"floating island", 10,
     [](uint32_t x, uint32_t y, uint32_t z) {
       // The second box starts at layer 4 with nothing under it in layers 0..3, so its first layer
       // stands on no region below.
       return inBox(x, y, 10, 10, 60, 60) || (z >= 4 && inBox(x, y, 100, 40, 130, 70));
     }},
    {"overhanging arch", 14,
     [](uint32_t x, uint32_t y, uint32_t z) {
       const bool piers = inBox(x, y, 40, 60, 60, 100) || inBox(x, y, 180, 60, 200, 100);
       // From layer 7 on, the deck's left edge moves out one pixel per layer: x 13 at z = 7, then
       // 8 from z = 12 on. Its right edge at 220 passes the pier ending at 200.
       return z < 7 ? piers : inBox(x, y, 20 - std::min(z, 12u), 60, 220, 100);
     }},
};

class PlacementTest : public PlacementSettingsTest {
 protected:
  using Layers = std::vector<std::shared_ptr<Layer>>;

  // Feeds the layers bottom-up, in order, to one fresh LayerAnalysis, so each layer is analysed
  // after those under it. top holds one zeroed entry per pixel. The result is the list the
  // analysis filled.
  Layers run(const Stack& stack, int32_t threads) {
    bitmap::LayerList<Layer> layers;
    std::vector<uint32_t> top(size_t(width) * height, 0);
    LayerAnalysis analysis(layers, top);
    for (uint32_t z = 0; z < stack.layers; ++z) {
      analysis.analyse(std::make_shared<Layer>(
                           layerWhere(width, height, [&](uint32_t x, uint32_t y) { return stack.shape(x, y, z); })),
                       true, threads);
    }
    return layers.entries();
  }

  // The count the strength balance asks for, once more from the group's
  // statistics and the strength of the regions below.
  static uint32_t balanceCount(const Layers& layers, uint32_t position, uint32_t group) {
    // A new Poisson on the same group and the layer below (none for position 0) recomputes the
    // count apart from whatever placement did with it.
    Poisson poisson(*layers[position]->groups[group], *layers[position],
                    position ? layers[position - 1].get() : nullptr, position);
    poisson.balanceStrength();
    return poisson.supportCount();
  }

  static bool isIsland(uint32_t position, const Group& group) {
    // Not the first layer, more than one pixel, and at most one pixel supported from below. This
    // is the case placement may retry with extra supports.
    return position > 0 && group.numPixel > 1 && group.supportedPixel <= 1;
  }

  // Largest distance from a usable pixel of the group to its nearest support.
  static double farthestFromSupports(const Layer& layer, const Group& group) {
    double farthest = 0;
    for (uint32_t y = group.yMin; y < group.yEnd; ++y) {
      for (uint32_t x = group.xMin; x < group.xEnd; ++x) {
        // Only pixels whose word is this group's label are measured. The loop spans the group's
        // bounding box, which may hold other pixels.
        if (word(layer, y * layer.width + x) != PixelWord::labelled(group.id)) continue;
        // With no supports, nearest stays infinite and so does the result, which fails any bound
        // it is checked against.
        double nearest = INFINITY;
        for (const auto& s : group.supports)
          nearest = std::min(nearest, std::hypot(double(s->x) - x, double(s->y) - y));
        farthest = std::max(farthest, nearest);
      }
    }
    return farthest;
  }
};

}  // namespace

TEST_F(PlacementTest, EverySupportLiesOnAPixelOfItsGroup) {
  for (const Stack& stack : stacks) {
    auto layers = run(stack, COUNT);
    uint32_t total = 0;
    for (uint32_t position = 0; position < layers.size(); ++position) {
      const Layer& layer = *layers[position];
      for (const auto& group : layer.groups) {
        for (const auto& support : group->supports) {
          ++total;
          EXPECT_EQ(support->pixelIndex, uint32_t(support->y) * width + support->x) << stack.name;
          EXPECT_EQ(word(layer, support->pixelIndex), PixelWord::labelled(group->id)) << stack.name;
          // Supports are numbered one above the list position of their layer: the layer at
          // position 0 gets z = 1.
          EXPECT_EQ(support->z, position + 1) << stack.name;
          EXPECT_TRUE(support->isSupport);
        }
      }
    }
    // Ensures each stack placed something, so the checks above did not pass on an empty set.
    EXPECT_GT(total, 0u) << stack.name;
  }
}

TEST_F(PlacementTest, TheSupportCountMatchesTheStrengthBalance) {
  for (const Stack& stack : stacks) {
    auto layers = run(stack, COUNT);
    for (uint32_t position = 0; position < layers.size(); ++position) {
      // Group 0 is skipped here, as the island test below skips id 0.
      for (uint32_t number = 1; number < layers[position]->groups.size(); ++number) {
        const Group& group = *layers[position]->groups[number];
        const uint32_t asked = balanceCount(layers, position, number);
        if (isIsland(position, group))
          EXPECT_GE(group.supports.size(), asked) << stack.name << " layer " << position;  // the retry may add
        else
          EXPECT_EQ(group.supports.size(), asked) << stack.name << " layer " << position;
      }
    }
  }
}

TEST_F(PlacementTest, AnIslandGetsMinimaSupportsWithinReachOfEveryPixel) {
  uint32_t islands = 0;
  for (const Stack& stack : stacks) {
    auto layers = run(stack, COUNT);
    for (uint32_t position = 0; position < layers.size(); ++position) {
      for (const auto& group : layers[position]->groups) {
        if (group->id == 0 || !isIsland(position, *group)) continue;
        ++islands;
        ASSERT_FALSE(group->supports.empty()) << stack.name << " layer " << position;
        for (const auto& support : group->supports) EXPECT_TRUE(support->isMinima);
        EXPECT_LE(farthestFromSupports(*layers[position], *group), placementSettings.maxSupportRadiusInIsland)
            << stack.name << " layer " << position;
      }
    }
  }
  EXPECT_GT(islands, 0u);
}

TEST_F(PlacementTest, ALongIslandIsRetriedWithMoreSupportsThatReachEveryPixel) {
  // The strip is 220 by 10 pixels on layer 1, with nothing under it. The balance asks for 2
  // supports, but 2 supports reaching 30 pixels each cover at most 120 of its 220-pixel length, so
  // reaching every pixel needs the retry to add more.
  placementSettings.supportStrength = 2000;
  placementSettings.maxSupportRadiusInIsland = 30;
  const Stack strip{"strip", 2,
                    [](uint32_t x, uint32_t y, uint32_t z) { return z == 1 && inBox(x, y, 10, 70, 230, 80); }};
  auto layers = run(strip, COUNT);
  const Group& island = *layers[1]->groups[1];
  EXPECT_EQ(balanceCount(layers, 1, 1), 2u);
  EXPECT_GT(island.supports.size(), 2u);
  EXPECT_LE(farthestFromSupports(*layers[1], island), placementSettings.maxSupportRadiusInIsland);
}

TEST_F(PlacementTest, RunsAgreeWithOneThreadOrAll) {
  auto describe = [](const Layers& layers) {
    // strengthPerPixel is compared exactly, so even float differences between thread counts fail
    // the test.
    std::vector<std::tuple<size_t, uint32_t, uint16_t, uint16_t, uint16_t, bool, float>> all;
    for (size_t position = 0; position < layers.size(); ++position)
      for (const auto& group : layers[position]->groups)
        for (const auto& s : group->supports)
          all.emplace_back(position, group->id, s->x, s->y, s->z, s->isMinima, group->strengthPerPixel);
    return all;
  };
  // At least 4 threads, so the run compared against the single-threaded one really splits its
  // work.
  const int32_t all = std::max<int32_t>(COUNT, 4);
  for (const Stack& stack : stacks) {
    const auto once = describe(run(stack, 1));
    EXPECT_EQ(describe(run(stack, all)), once) << stack.name;
    // A second run with all threads catches differences between runs, not only between thread
    // counts.
    EXPECT_EQ(describe(run(stack, all)), once) << stack.name;
  }
}
