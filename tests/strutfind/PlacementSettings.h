// Placement settings for the tests: a plausible set, restored after each test.
#pragma once

#include "FloodFill.h"
#include "Poisson.h"
#include "SupportInheritance.h"
#include "setPlausiblePlacementSettings.h"

#include <gtest/gtest.h>

namespace strutfind::test {

// Fixture for tests that change the placement statics: each test starts from the plausible set,
// and the values found before it are put back afterwards.
class PlacementSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The current values are saved before the plausible set overwrites them, so TearDown can
    // restore what was there before the test.
    saved_ = Saved::take();
    setPlausiblePlacementSettings();
    // The ghost spread is built from the current settings, so it is rebuilt after they change,
    // both here and again after restore.
    Poisson::createGhostSpread();
  }
  void TearDown() override {
    saved_.restore();
    Poisson::createGhostSpread();
  }

 private:
  // Snapshot of the statics. The 18 Poisson floats go through a pointer table, and the three
  // statics of SupportInheritance and FloodFill are named one by one.
  struct Saved {
    float values[18];
    int32_t maxGhost;
    float almostNotBlue, islandMinBlue;
    // The table is a function-local static built once. take and restore walk the same table, so
    // value i always returns to the field it came from; its size of 18 must match values.
    static float* const* fields() {
      static float* const all[18] = {
          &Poisson::supportStrength, &Poisson::growthStrength, &Poisson::strengthTransmited,
          &Poisson::firstSupportMinStrength, &Poisson::numberOfSamplePerSupport, &Poisson::ghostPart,
          &Poisson::strokePart, &Poisson::anglePart, &Poisson::numberOfSamplePerVoronoi,
          &Poisson::maxSupportRadiusInIsland, &Poisson::islandSupportMultiplier, &Poisson::islandStrengthSupport,
          &Poisson::strengthOfPlatePixel, &Poisson::ghostRadius, &Poisson::maxVoronoiIteration,
          &Poisson::validationDistanceFormVoronoi, &Poisson::distCloseToIsland,
          &Poisson::closeToIslandStrengthTransmited};
      return all;
    }
    static Saved take() {
      Saved saved{};
      for (int i = 0; i < 18; ++i) saved.values[i] = *fields()[i];
      saved.maxGhost = SupportInheritance::maxGhost;
      saved.almostNotBlue = FloodFill::almostNotBlueCounterLimit;
      saved.islandMinBlue = FloodFill::islandMinBlue;
      return saved;
    }
    void restore() const {
      for (int i = 0; i < 18; ++i) *fields()[i] = values[i];
      SupportInheritance::maxGhost = maxGhost;
      FloodFill::almostNotBlueCounterLimit = almostNotBlue;
      FloodFill::islandMinBlue = islandMinBlue;
    }
  };
  Saved saved_{};
};

}  // namespace strutfind::test
