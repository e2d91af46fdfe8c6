// strutfind's settings as InitAnalyseSlice reads them: the frame's four,
// whether the analysis places supports at all, and the placement settings that
// the analysis classes hold as statics, which a new print sets from here.
#pragma once

#include "FrameSettings.h"
#include "GhostSpread.h"

#include <cstdint>
#include <memory>

namespace strutfind {

// The statics of SupportInheritance, Poisson and FloodFill, and the ghost
// cone table built from ghostRadius.
struct PlacementSettings {
  int32_t maxGhost;
  float maxZGhost;
  float strengthOfPlatePixel;
  float supportStrength;
  float growthStrength;
  float strengthTransmited;
  float firstSupportMinStrength;
  float numberOfSamplePerSupport;
  float numberOfSamplePerVoronoi;
  float islandSupportMultiplier;
  float islandStrengthSupport;
  float validationDistanceFormVoronoi;
  float maxVoronoiIteration;
  float ghostRadius;
  float maxSupportRadiusInIsland;
  float distCloseToIsland;
  float closeToIslandStrengthTransmited;
  float anglePart;
  float ghostPart;
  float strokePart;
  float almostNotBlueCounterLimit;
  float islandMinBlue;
  float maxGhostValueToPlaceSupport;
  std::shared_ptr<const GhostSpread> ghostSpread;
};

struct StrutfindSettings {
  bitmap::FrameSettings frame;
  bool addSupport = true;
  // Set only by InitAnalyseSlice: before it the statics keep their values at
  // load.
  PlacementSettings placement{};
};

}  // namespace strutfind
