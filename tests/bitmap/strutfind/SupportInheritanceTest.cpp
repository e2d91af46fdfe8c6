/*
 * Tests SupportInheritance::handUp, which copies the ghosts and supports of a lower region into
 * the regions of the layer labelled on it. build labels a 4 by 2 block and fills its lists, then
 * labels the layer above on it and hands them up. expectedOrder gives the order checked: ghosts
 * first, then supports, cut to a count. The cases cover the maxGhost cap (zero and negative
 * included), two regions on one region below, and deleted or repeated records being skipped.
 */
#include "strutfind/FloodFill.h"
#include "strutfind/LayerImage.h"
#include "strutfind/PlacementFixture.h"
#include "strutfind/SupportInheritance.h"

#include <gtest/gtest.h>

using namespace bitmap::strutfind;
using namespace bitmap::strutfind::test;

namespace {

class SupportInheritanceTest : public PlacementSettingsTest {
 protected:
  // A region below carrying `supports` supports and `ghosts` ghosts, and
  // the layer above covering it with the given rows.
  void build(int supports, int ghosts, const std::vector<std::string>& aboveRows) {
    below_ = layerFromRows({"####", "####"});
    // One zeroed entry per pixel of the 4 by 2 image, used by both fills.
    std::vector<uint32_t> top(8, 0);
    FloodFill(below_, nullptr, 0, top).labelLayer();
    Group& region = *below_.groups[1];
    for (int i = 0; i < ghosts; ++i) {
      // The region keeps ghosts only as raw pointers, so lowerSupports_ owns these voxels and
      // keeps them alive after build. The supports pushed below are owned by the region itself.
      lowerSupports_.push_back(std::make_unique<Voxel>());
      region.ghosts.push_back(lowerSupports_.back().get());
    }
    for (int i = 0; i < supports; ++i) region.supports.push_back(std::make_unique<Voxel>());
    above_ = layerFromRows(aboveRows);
    FloodFill(above_, &below_, 1, top).labelLayer();
    SupportInheritance::handUp(above_, below_);
  }

  std::vector<Voxel*> expectedOrder(size_t count) const {
    std::vector<Voxel*> order(below_.groups[1]->ghosts);
    for (const auto& support : below_.groups[1]->supports) order.push_back(support.get());
    // With 2 ghosts, 5 supports and a count of 3, this keeps both ghosts and the first support.
    order.resize(std::min(order.size(), count));
    return order;
  }

  std::vector<std::unique_ptr<Voxel>> lowerSupports_;
  Layer below_ = layerFromRows({"####", "####"});
  Layer above_ = layerFromRows({});
};

}  // namespace

TEST_F(SupportInheritanceTest, GhostsFirstThenSupportsUpToTheCap) {
  struct Case {
    int32_t maxGhost;
    size_t kept;
  };
  // 2 ghosts plus 5 supports make 7, so caps of 200 and 7 keep all of them, while 0 and -5 keep
  // none.
  for (const Case c : {Case{200, 7}, Case{7, 7}, Case{3, 3}, Case{0, 0}, Case{-5, 0}}) {
    placementSettings.maxGhost = c.maxGhost;
    build(5, 2, {"####", "...."});
    EXPECT_EQ(above_.groups[1]->ghosts, expectedOrder(c.kept)) << "maxGhost " << c.maxGhost;
  }
}

TEST_F(SupportInheritanceTest, EveryRegionStandingOnTheRegionInheritsAllItsSupports) {
  placementSettings.maxGhost = 200;
  // The two columns are separate regions above, each standing on the one region below.
  build(3, 0, {"#..#", "#..#"});
  ASSERT_EQ(above_.groupCount, 2u);
  EXPECT_EQ(above_.groups[1]->ghosts, expectedOrder(3));
  EXPECT_EQ(above_.groups[2]->ghosts, expectedOrder(3));
}

TEST_F(SupportInheritanceTest, DeletedRecordsAndRecordsAlreadyHeldAreSkipped) {
  placementSettings.maxGhost = 200;
  below_ = layerFromRows({"#.#"});
  std::vector<uint32_t> top(3, 0);
  FloodFill(below_, nullptr, 0, top).labelLayer();
  Voxel shared, dropped;
  dropped.deleted = true;
  // shared is listed by both regions below and dropped is marked deleted. The single region above
  // spans both, so it must hold shared once and nothing else.
  below_.groups[1]->ghosts = {&shared, &dropped};
  below_.groups[2]->ghosts = {&shared};
  above_ = layerFromRows({"###"});
  FloodFill(above_, &below_, 1, top).labelLayer();
  SupportInheritance::handUp(above_, below_);
  EXPECT_EQ(above_.groups[1]->ghosts, std::vector<Voxel*>{&shared});
}
