// A plausible set of placement settings for the tests and benchmarks, with
// its ghost cone table built.
#pragma once

#include "strutfind/StrutfindSettings.h"

namespace bitmap::strutfind::test {

// Fixed values installed by PlacementSettingsTest in SetUp. The Poisson tests' numbers rest on
// them: supportStrength 30 gives a 100-pixel island ceil(100 / 30) = 4 supports. The ghost radius
// is set through setGhostRadius, not a plain field.
inline PlacementSettings plausiblePlacementSettings() {
  PlacementSettings settings;
  settings.supportStrength = 30;
  settings.growthStrength = 1;
  settings.strengthTransmited = 1;
  settings.firstSupportMinStrength = 1;
  settings.numberOfSamplePerSupport = 10;
  settings.ghostPart = 1;
  settings.strokePart = 1;
  settings.anglePart = 0.5f;
  settings.numberOfSamplePerVoronoi = 40;
  settings.maxSupportRadiusInIsland = 60;
  settings.islandSupportMultiplier = 1;
  settings.islandStrengthSupport = 1;
  settings.strengthOfPlatePixel = 1;
  settings.maxVoronoiIteration = 10;
  settings.validationDistanceFormVoronoi = 1;
  settings.distCloseToIsland = 2;
  settings.closeToIslandStrengthTransmited = 1.2f;
  settings.maxGhost = 200;
  settings.almostNotBlueCounterLimit = 50;
  settings.islandMinBlue = 50;
  settings.setGhostRadius(10);
  return settings;
}

}  // namespace bitmap::strutfind::test
