// Decides how many supports one region of a layer needs and where they go.
//
// The decision is a strength balance: every pixel needs one unit of strength,
// the regions below pass on strength for the pixels they carry, and what is
// missing is covered by supports worth supportStrength each. Positions are
// chosen on a staggered sample grid over the region, scored by the nearness of
// the supports inherited from lower layers (ghosts) and by the blue and green
// bytes of the image (lower is better), seeded from the best samples and
// relaxed by Voronoi iterations. An island left with a sample too far from
// every support gets one retry with more supports.
#pragma once

#include "strutfind/GhostSpread.h"
#include "strutfind/Layer.h"
#include "strutfind/NearestPointIndex.h"
#include "strutfind/StrutfindSettings.h"
#include "strutfind/Voronoi.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace bitmap::strutfind {

class Poisson {
 public:
  // `layer` holds the group and its labelled image; `below` is the layer under
  // it, or null when the layer is the first of the list (at list position
  // layerPosition). Reads the print's placementSettings.
  Poisson(Group& group, const Layer& layer, const Layer* below, uint32_t layerPosition);

  // How many supports the group needs, from the strength its regions below
  // pass on to it.
  void balanceStrength();

  // Sets the group's strengthPerPixel and places its supports; returns how
  // many it placed.
  uint32_t generateSupports();

  uint32_t supportCount() const { return supportCount_; }
  uint32_t neededSupports() const { return neededSupports_; }
  bool island() const { return island_; }
  float need() const { return need_; }
  float received() const { return received_; }

 private:
  bool firstLayer() const { return below_ == nullptr; }
  void receiveFromBelow(float depth);
  uint32_t fallbackCount(float depth) const;
  void setStrengthPerPixel();
  void chooseGridSteps();
  void fillSample(bool retry);
  bool isCandidate(uint32_t dx, uint32_t dy) const;
  void addGhostTerm();
  void addGhost(const GhostSpread& spread, const Voxel& ghost);
  void addImageTerms();
  void scoreSamples();
  static bool scoresBefore(const Voxel* a, const Voxel* b);
  void sortSBGPoints();
  void seedSupports();
  void relax();
  bool relaxOnce();
  void settleSupports();
  PixelPosition nearestKeptCandidate(PixelPosition at, const std::vector<bool>& kept,
                                     const NearestPointIndex& nearestKept,
                                     const std::vector<PixelPosition>& keptPositions) const;
  bool retryIsland();

  static constexpr uint32_t noVoxel = UINT32_MAX;      // outside the group
  static constexpr uint32_t offGrid = UINT32_MAX - 1;  // usable, off the sample grid

  const PlacementSettings& settings_;
  Group& group_;
  const Layer& layer_;
  const Layer* below_;
  uint32_t layerPosition_;
  uint32_t width_;
  uint32_t xMin_, yMin_, boxWidth_, boxHeight_;
  uint32_t candidateCount_ = 0;
  float need_ = 0;
  float received_ = 0;
  uint32_t farthestSquared_ = 0;
  std::vector<Voxel*> candidates_;              // the candidates, later sorted and cut
  std::vector<PixelPosition> samplePositions_;  // every candidate, in grid order
  std::vector<uint32_t> owners_;                // per sample, its nearest support
  std::vector<float> distances_;                // per sample, squared distance to it
  std::vector<uint32_t> voxelAt_;               // per box position: its grid record, offGrid or noVoxel
  std::vector<float> outsideGhost_;             // ghost term of the box's pixels outside the group
  std::vector<Voronoi> cells_;
  uint32_t supportCount_ = 0;
  uint32_t neededSupports_ = 0;
  float strengthFactor_ = 1;
  uint32_t stepX_ = 1;
  uint32_t stepY_ = 1;
  bool island_ = false;
  bool retried_ = false;
};

}  // namespace bitmap::strutfind
