// strutfind's settings: the placement settings that every analysis of a print
// reads, held as one record, and the whole set that InitAnalyseSlice reads.
#pragma once

#include "common/FrameSettings.h"
#include "strutfind/GhostSpread.h"

#include <cstdint>
#include <memory>

namespace bitmap::strutfind {

// What the flood fill, the ghost hand-up and the support placement read, with
// the values they hold from the addon's load until the first InitAnalyseSlice.
struct PlacementSettings {
  // The most ghost supports a region keeps from the regions below it.
  int32_t maxGhost = 200;
  // Strength balance and placement.
  float strengthOfPlatePixel = 1;
  float supportStrength = 0;
  float growthStrength = 0;
  float strengthTransmited = 0;
  float firstSupportMinStrength = 0;
  float numberOfSamplePerSupport = 0;
  float numberOfSamplePerVoronoi = 0;
  float islandSupportMultiplier = 1;
  float islandStrengthSupport = 1;
  float validationDistanceFormVoronoi = 1;
  float maxVoronoiIteration = 1;
  float ghostRadius = 60;
  float maxSupportRadiusInIsland = 60;
  float distCloseToIsland = 2;
  float closeToIslandStrengthTransmited = 1.2f;
  float anglePart = 0.5f;
  float ghostPart = 0;
  float strokePart = 1;
  // Flood fill: blue bytes below these count a region's pixels as almost
  // unlit and as island pixels.
  float almostNotBlueCounterLimit = 50;
  float islandMinBlue = 50;
  // Read and checked with the others; no step of the analysis uses them.
  float maxZGhost = 1;
  float maxGhostValueToPlaceSupport = 1;
  // The ghost cone table for ghostRadius; null (no cones) until one is made.
  // Shared, so that copying the record for a new print cannot throw.
  std::shared_ptr<const GhostSpread> ghostSpread;

  // Sets ghostRadius and builds the cone table for it.
  void setGhostRadius(float radius) {
    ghostRadius = radius;
    ghostSpread = GhostSpread::shared(radius);
  }
};

// The placement settings of the print under way. InitAnalyseSlice replaces
// the record whole between two analyses (under the addon's analysis mutex);
// the analyses only read it.
inline PlacementSettings placementSettings;

struct StrutfindSettings {
  FrameSettings frame;
  bool addSupport = true;
  PlacementSettings placement;
};

}  // namespace bitmap::strutfind
