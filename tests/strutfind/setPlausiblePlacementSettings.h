// Sets the placement settings (the statics of Poisson, SupportInheritance and
// FloodFill) to a plausible set. The ghost spread is left for the caller to
// create once any value is adjusted.
#pragma once

#include "FloodFill.h"
#include "Poisson.h"
#include "SupportInheritance.h"

namespace strutfind::test {

inline void setPlausiblePlacementSettings() {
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
}

}  // namespace strutfind::test
