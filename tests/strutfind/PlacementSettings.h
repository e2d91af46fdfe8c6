// Placement settings for the tests: a plausible set, restored after each test.
#pragma once

#include "FloodFill.h"
#include "Poisson.h"
#include "SupportInheritance.h"

#include <gtest/gtest.h>

namespace strutfind::test {

class PlacementSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Saved::take();
    Poisson::supportStrength = 30;
    Poisson::growthStrength = 1;
    Poisson::strengthTransmited = 1;
    Poisson::firstSupportMinStrength = 1;
    Poisson::numberOfSamplePerSupport = 10;
    Poisson::ghostPart = 1;
    Poisson::strokePart = 1;
    Poisson::anglePart = 0.5f;
    Poisson::numberOfSamplePerVoronoi = 40;
    Poisson::maxSupportRadiusInIsland = 60;
    Poisson::islandSupportMultiplier = 1;
    Poisson::islandStrengthSupport = 1;
    Poisson::strengthOfPlatePixel = 1;
    Poisson::ghostRadius = 10;
    Poisson::maxVoronoiIteration = 10;
    Poisson::validationDistanceFormVoronoi = 1;
    Poisson::distCloseToIsland = 2;
    Poisson::closeToIslandStrengthTransmited = 1.2f;
    SupportInheritance::maxGhost = 200;
    FloodFill::almostNotBlueCounterLimit = 50;
    FloodFill::islandMinBlue = 50;
    Poisson::createGhostSpread();
  }
  void TearDown() override {
    saved_.restore();
    Poisson::createGhostSpread();
  }

 private:
  struct Saved {
    float values[18];
    int32_t maxGhost;
    float almostNotBlue, islandMinBlue;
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
