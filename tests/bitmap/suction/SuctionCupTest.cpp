#include "suction/CupList.h"
#include "suction/SuctionCup.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace bitmap::suction {
namespace {

// Two segments sharing one point: three vertices.
const std::vector<float> kTwoSegments = {0, 0, 1, 1, 0, 1, 1, 0, 1, 1, 1, 1};

TEST(SuctionCup, SharedPointsBecomeOneVertex) {
  SuctionCup cup;
  cup.addSuctionSlice(5, kTwoSegments, 3);
  cup.addSuctionSlice(2, kTwoSegments, 70000);
  EXPECT_EQ(cup.total, 7u);
  EXPECT_EQ(cup.lastLayer, 70000u & 0xFFFFu);
  EXPECT_EQ(cup.vertexCount, 6u);
  EXPECT_EQ(cup.indexes, (std::vector<uint32_t>{0, 1, 1, 2, 3, 4, 4, 5}));
  EXPECT_EQ(cup.lines.size(), 18u);
}

class CupListMerge : public ::testing::Test {
 protected:
  // Cups 0, 1, 2 with volumes 10, 4 and 4.
  void SetUp() override {
    for (uint32_t volume : {10u, 4u, 4u}) cups.create(0).addSuctionSlice(volume, kTwoSegments, 0);
  }
  CupList cups;
};

TEST_F(CupListMerge, TheSmallerCupIsAbsorbedAndLookupsFollowIt) {
  EXPECT_EQ(cups.merge(1, 0), 0);
  EXPECT_EQ(cups.surviving(1).index, 0);
  EXPECT_EQ(cups.surviving(0).total, 14u);
  EXPECT_EQ(cups.surviving(0).vertexCount, 6u);
  EXPECT_EQ(cups.surviving(0).indexes, (std::vector<uint32_t>{0, 1, 1, 2, 3, 4, 4, 5}));
  // A slice of the absorbed cup meeting cup 2 merges into the survivor.
  EXPECT_EQ(cups.merge(2, 1), 0);
  EXPECT_EQ(cups.surviving(2).total, 18u);
  EXPECT_TRUE(cups.surviving(2).done == false);
}

TEST_F(CupListMerge, EqualVolumesAndDoneCupsStayApart) {
  EXPECT_EQ(cups.merge(1, 2), 1);
  EXPECT_EQ(cups.surviving(2).index, 2);
  cups.surviving(1).done = true;
  EXPECT_EQ(cups.merge(0, 1), 0);
  EXPECT_EQ(cups.surviving(1).index, 1);
}

TEST_F(CupListMerge, UnknownIndexesThrow) {
  EXPECT_THROW(cups.surviving(3), std::out_of_range);
  EXPECT_THROW(cups.merge(0, -1), std::out_of_range);
}

TEST_F(CupListMerge, ReportTakesEndedCupsOnceAndDropsSmallOnes) {
  cups.surviving(0).lastLayer = 1;
  cups.create(2).addSuctionSlice(20, kTwoSegments, 2);  // still open in the newest layer
  const auto ended = cups.takeReport(3, false, 5);
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0]->index, 0);
  EXPECT_TRUE(cups.takeReport(3, false, 5).empty());
  // Asked for open cups too: only the open one is left, the small ones were dropped.
  const auto open = cups.takeReport(3, true, 5);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0]->index, 3);
}

}  // namespace
}  // namespace bitmap::suction
