#include "strutfind/Poisson.h"

#include "strutfind/PixelWord.h"
#include "strutfind/truncateSaturated.h"

#include <algorithm>
#include <cmath>

namespace bitmap::strutfind {

Poisson::Poisson(Group& group, const Layer& layer, const Layer* below, uint32_t layerPosition)
    : settings_(placementSettings),
      group_(group),
      layer_(layer),
      below_(below),
      layerPosition_(layerPosition),
      width_(layer.width),
      xMin_(group.xMin),
      yMin_(group.yMin),
      boxWidth_(group.boxWidth()),
      boxHeight_(group.boxHeight()) {}

// ---- strength balance ----

void Poisson::balanceStrength() {
  if (firstLayer() || group_.numPixel == 1) return;
  const float pixels = static_cast<float>(group_.numPixel);
  const float depth = static_cast<float>(group_.stackDepth);
  need_ = pixels;
  island_ = group_.supportedPixel <= 1;
  if (group_.supportedPixel >= 1 && group_.overlapCount >= 2) receiveFromBelow(depth);
  if (group_.supportedPixel >= 1 && need_ < 0) need_ = 0;

  const float fromBelow = received_ / settings_.growthStrength;
  const float strength = settings_.supportStrength;
  const bool proposed = group_.notFullBlueCount > 0 &&
                        (!(strength / settings_.firstSupportMinStrength > need_) || need_ == pixels || island_);
  const int32_t proposal = truncateSaturated<int32_t>(std::ceil(need_ / strength));
  const bool accepted = proposed && !(fromBelow > need_ && strength > need_) && proposal >= 1 &&
                        static_cast<uint32_t>(proposal) <= group_.notFullBlueCount;
  const uint32_t count = accepted ? static_cast<uint32_t>(proposal) : fallbackCount(depth);

  neededSupports_ = count;
  if (island_) {
    strengthFactor_ = settings_.islandStrengthSupport;
    supportCount_ = truncateSaturated<uint32_t>(static_cast<float>(count) * settings_.islandSupportMultiplier);
  } else {
    supportCount_ = count;
  }
}

// Strength passed on by every region below that the group stands on, in
// proportion to the pixels it shares with each.
void Poisson::receiveFromBelow(float depth) {
  for (const Overlap& overlap : group_.overlap) {
    if (overlap.belowGroup >= below_->groups.size()) continue;
    const float shared = static_cast<float>(overlap.pixels);
    const float perPixel = below_->groups[overlap.belowGroup]->strengthPerPixel;
    if (settings_.distCloseToIsland > depth) {
      received_ += perPixel * shared;
      need_ -= group_.notFullBlueCount != 0 ? shared * (perPixel * settings_.closeToIslandStrengthTransmited)
                                            : perPixel * shared;
    } else if (depth == settings_.distCloseToIsland) {
      received_ += shared;
      need_ -= shared;
    } else {
      received_ += perPixel * shared;
      need_ -= settings_.strengthTransmited * perPixel * shared;
    }
  }
}

uint32_t Poisson::fallbackCount(float depth) const {
  const bool nearIsland = settings_.distCloseToIsland > depth && group_.islandBlueCount > 0;
  const bool almostUnlit = group_.almostNotBlueCount > 0 && group_.notFullBlueCount > 0;
  return nearIsland || almostUnlit ? 1 : 0;
}

// ---- placement ----

uint32_t Poisson::generateSupports() {
  for (;;) {
    setStrengthPerPixel();
    if (supportCount_ == 0) return 0;
    chooseGridSteps();
    fillSample(false);
    // Never more supports than places to put them.
    supportCount_ = std::min(supportCount_, candidateCount_);
    if (supportCount_ == 0) return 0;
    addGhostTerm();
    addImageTerms();
    scoreSamples();
    sortSBGPoints();
    seedSupports();
    relax();
    settleSupports();
    if (!retryIsland()) return supportCount_;
  }
}

void Poisson::setStrengthPerPixel() {
  if (firstLayer()) {
    group_.strengthPerPixel = settings_.strengthOfPlatePixel;
  } else if (group_.numPixel == 1) {
    group_.strengthPerPixel = 0;
  } else {
    group_.strengthPerPixel =
        (static_cast<float>(neededSupports_) * settings_.supportStrength * strengthFactor_ + received_) /
        static_cast<float>(group_.numPixel);
  }
}

// Thins the sample grid (up to every third column and row) when the region
// has many more usable pixels than samples wanted and fills its box well.
void Poisson::chooseGridSteps() {
  if (boxWidth_ == 1 || boxHeight_ == 1) stepX_ = stepY_ = 1;
  const float usable = static_cast<float>(group_.notFullBlueCount);
  const float wanted = static_cast<float>(supportCount_) * settings_.numberOfSamplePerSupport;
  const float density = usable / static_cast<float>(boxWidth_ * boxHeight_);
  if (usable > wanted && static_cast<double>(density) > 0.15) {
    const float t = std::sqrt(usable / wanted);
    if (t < 1) {
      stepX_ = stepY_ = 1;
    } else {
      const uint32_t longer = truncateSaturated<uint32_t>(std::ceil(t));
      const uint32_t shorter = truncateSaturated<uint32_t>(std::floor(t));
      stepX_ = boxWidth_ >= boxHeight_ ? longer : shorter;
      stepY_ = boxWidth_ >= boxHeight_ ? shorter : longer;
    }
  }
  stepX_ = std::clamp<uint32_t>(stepX_, 1, 3);
  stepY_ = std::clamp<uint32_t>(stepY_, 1, 3);
}

// Staggered grid: every stepY-th row, every stepX-th column shifted by half a
// step on alternate sampled rows.
bool Poisson::isCandidate(uint32_t dx, uint32_t dy) const {
  if (stepX_ == 1 && stepY_ == 1) return true;
  if (dy % stepY_ != 0 || (dy % 2 == 1 && dx == 0)) return false;
  if (stepX_ == 1) return true;
  const uint32_t offset = (((dy / stepY_) % 2) * stepX_) / 2;
  return (dx - offset) % stepX_ == 0;
}

// The grid marks the usable pixels of the box (in the group, blue below 255)
// and holds a record for each of them on the sample grid, row by row;
// voxelAt_ tells, per box position, that record, an off-grid usable pixel,
// or a pixel outside the group.
void Poisson::fillSample(bool retry) {
  const uint16_t z = static_cast<uint16_t>(layerPosition_ + 1);
  const uint32_t member = PixelWord::labelled(group_.id);
  const size_t boxPixels = static_cast<size_t>(boxWidth_) * boxHeight_;
  group_.voxels.clear();
  group_.usable.assign(boxPixels, false);
  voxelAt_.assign(boxPixels, noVoxel);
  size_t position = 0;
  for (uint32_t y = yMin_; y < yMin_ + boxHeight_; ++y) {
    for (uint32_t x = xMin_; x < xMin_ + boxWidth_; ++x, ++position) {
      const uint32_t pixel = y * width_ + x;
      if ((*layer_.pixels)[pixel] != member || layer_.bluePlane[pixel] == 255) continue;
      group_.usable[position] = true;
      if (!isCandidate(x - xMin_, y - yMin_)) {
        voxelAt_[position] = offGrid;
        continue;
      }
      voxelAt_[position] = static_cast<uint32_t>(group_.voxels.size());
      Voxel& voxel = group_.voxels.emplace_back();
      voxel.pixelIndex = pixel;
      voxel.x = static_cast<uint16_t>(x);
      voxel.y = static_cast<uint16_t>(y);
      voxel.z = z;
      voxel.inGroup = true;
      voxel.isSample = true;
    }
  }
  candidates_.clear();
  for (Voxel& voxel : group_.voxels) candidates_.push_back(&voxel);
  candidateCount_ = static_cast<uint32_t>(candidates_.size());
  if (candidateCount_ == 0 && !retry) {
    stepX_ = stepY_ = 1;
    fillSample(true);
  }
  samplePositions_.clear();
  for (const Voxel* sample : candidates_) samplePositions_.push_back({sample->x, sample->y});
}

// Every inherited support adds a cone of height 255 and radius ghostRadius
// around its own pixel, to the usable pixels of the box that are on the
// sampling grid and to the box's pixels outside the group, which weigh in the
// ghost normaliser only.
void Poisson::addGhostTerm() {
  if (!settings_.ghostSpread || settings_.ghostSpread->empty()) return;
  outsideGhost_.clear();
  for (const Voxel* ghost : group_.ghosts) {
    if (!ghost->deleted) addGhost(*settings_.ghostSpread, *ghost);
  }
}

void Poisson::addGhost(const GhostSpread& spread, const Voxel& ghost) {
  const float radius = spread.radius();
  const uint32_t side = spread.side();
  // Positions left of or above the box wrap to large 16-bit values and fall
  // outside it.
  auto gridCoordinate = [radius](uint16_t centre, uint32_t offset, uint32_t boxStart) {
    const float at = static_cast<float>(centre) - radius + static_cast<float>(offset) - static_cast<float>(boxStart);
    return static_cast<uint16_t>(static_cast<int32_t>(at));
  };
  for (uint32_t a = 0; a < side; ++a) {
    const uint16_t row = gridCoordinate(ghost.y, a, yMin_);
    if (row >= boxHeight_) continue;
    for (uint32_t b = 0; b < side; ++b) {
      const uint16_t column = gridCoordinate(ghost.x, b, xMin_);
      if (column >= boxWidth_) continue;
      const float value = static_cast<uint8_t>(static_cast<int32_t>(spread.at(a, b)));
      const size_t position = static_cast<size_t>(row) * boxWidth_ + column;
      const uint32_t index = voxelAt_[position];
      if (index == offGrid) continue;
      float sum;
      if (index == noVoxel) {
        if (outsideGhost_.empty()) outsideGhost_.assign(voxelAt_.size(), 0.0f);
        sum = outsideGhost_[position] += value;
      } else {
        Voxel& voxel = group_.voxels[index];
        sum = voxel.ghost += value;
        voxel.ghostPeak = std::max(voxel.ghostPeak, value);
      }
      group_.ghostNorm = std::max(group_.ghostNorm, sum);
    }
  }
}

void Poisson::addImageTerms() {
  group_.angleNorm = 255;
  group_.strokeNorm = 255;
  for (Voxel& voxel : group_.voxels) {
    voxel.angle += layer_.bluePlane[voxel.pixelIndex];
    voxel.stroke += layer_.greenPlane[voxel.pixelIndex];
  }
}

void Poisson::scoreSamples() {
  const float parts = settings_.ghostPart + settings_.strokePart + settings_.anglePart;
  for (Voxel& voxel : group_.voxels) {
    voxel.score = (voxel.ghost / group_.ghostNorm) * settings_.ghostPart / parts +
                  (voxel.angle / 255) * settings_.anglePart / parts +
                  (voxel.stroke / 255) * settings_.strokePart / parts;
    if (voxel.score > group_.scoreNorm) group_.scoreNorm = voxel.score;
    group_.scoreMax = group_.scoreNorm;
  }
}

namespace {

// A fixed one-to-one scrambling of pixel indexes (the 32-bit finaliser of
// MurmurHash3).
uint32_t scrambled(uint32_t index) {
  index ^= index >> 16;
  index *= 0x85EBCA6Bu;
  index ^= index >> 13;
  index *= 0xC2B2AE35u;
  index ^= index >> 16;
  return index;
}

}  // namespace

// Orders candidates by ascending score, a score that is not a number last.
// Equal scores follow a fixed scrambled order of their pixels: every run sorts
// alike, and seeds taken at even steps through a run of equal scores spread
// over the region instead of lining up in rows.
bool Poisson::scoresBefore(const Voxel* a, const Voxel* b) {
  const bool aUndefined = std::isnan(a->score), bUndefined = std::isnan(b->score);
  if (aUndefined != bUndefined) return bUndefined;
  if (!aUndefined && a->score != b->score) return a->score < b->score;
  return scrambled(a->pixelIndex) < scrambled(b->pixelIndex);
}

// Keeps the best candidates in score order: a few per support, never fewer
// than four, and never splitting a run of equal scores. Only what is kept is
// put in full order.
void Poisson::sortSBGPoints() {
  const uint32_t perVoronoi = truncateSaturated<uint32_t>(settings_.numberOfSamplePerVoronoi) / stepY_ / stepX_;
  const uint32_t perUsablePixels =
      truncateSaturated<uint32_t>(0.2 * static_cast<double>(group_.notFullBlueCount / supportCount_));
  const size_t keep = static_cast<size_t>(std::max(std::min(perVoronoi, perUsablePixels), 4u)) * supportCount_;
  if (keep >= candidates_.size()) {
    std::sort(candidates_.begin(), candidates_.end(), scoresBefore);
    return;
  }
  std::nth_element(candidates_.begin(), candidates_.begin() + keep, candidates_.end(), scoresBefore);
  std::sort(candidates_.begin(), candidates_.begin() + keep, scoresBefore);
  const float lastKept = candidates_[keep - 1]->score;
  auto equalTail = std::partition(candidates_.begin() + keep, candidates_.end(),
                                  [lastKept](const Voxel* v) { return v->score == lastKept; });
  std::sort(candidates_.begin() + keep, equalTail, scoresBefore);
  candidates_.erase(equalTail, candidates_.end());
}

void Poisson::seedSupports() {
  const size_t step = candidates_.size() / supportCount_;
  group_.supports.clear();
  cells_.assign(supportCount_, Voronoi{});
  for (uint32_t c = 0; c < supportCount_; ++c) {
    const Voxel& candidate = *candidates_[c * step];
    auto support = std::make_unique<Voxel>();
    support->pixelIndex = candidate.pixelIndex;
    support->x = candidate.x;
    support->y = candidate.y;
    support->z = candidate.z;
    support->score = candidate.score;
    support->isSupport = true;
    support->isMinima = island_;
    cells_[c].centroidX = candidate.x;
    cells_[c].centroidY = candidate.y;
    group_.supports.push_back(std::move(support));
  }
}

void Poisson::relax() {
  if (!(settings_.maxVoronoiIteration > 0)) return;
  for (uint32_t iteration = 0;;) {
    if (relaxOnce()) return;
    ++iteration;
    if (!(settings_.maxVoronoiIteration > static_cast<float>(iteration))) return;
  }
}

// One Lloyd step: every sample joins its nearest support, every support moves
// to the mean of its samples. True when no support moved farther than
// validationDistanceFormVoronoi.
bool Poisson::relaxOnce() {
  std::vector<PixelPosition> positions;
  positions.reserve(group_.supports.size());
  for (const auto& support : group_.supports) positions.push_back({support->x, support->y});
  NearestPointIndex(positions).nearestOfEach(samplePositions_, owners_, distances_);
  for (Voronoi& cell : cells_) cell = Voronoi{};
  for (size_t s = 0; s < samplePositions_.size(); ++s) {
    if (island_ && distances_[s] > static_cast<float>(farthestSquared_))
      farthestSquared_ = truncateSaturated<uint32_t>(distances_[s]);
    cells_[owners_[s]].addSample(samplePositions_[s].x, samplePositions_[s].y);
  }
  const float limit = settings_.validationDistanceFormVoronoi * settings_.validationDistanceFormVoronoi;
  bool converged = true;
  for (size_t i = 0; i < group_.supports.size(); ++i) {
    Voxel& support = *group_.supports[i];
    const PixelPosition moved{static_cast<uint16_t>(static_cast<int32_t>(cells_[i].centroidX)),
                              static_cast<uint16_t>(static_cast<int32_t>(cells_[i].centroidY))};
    if (NearestPointIndex::squaredDistance(moved, support.x, support.y) > limit) converged = false;
    support.x = moved.x;
    support.y = moved.y;
  }
  return converged;
}

// Drops the supports that gathered no sample and puts the others on their
// cell's centre, or on the nearest kept candidate when the centre is not one.
void Poisson::settleSupports() {
  std::vector<bool> kept(group_.voxels.size(), false);
  std::vector<PixelPosition> keptPositions;
  keptPositions.reserve(candidates_.size());
  for (const Voxel* candidate : candidates_) {
    kept[static_cast<size_t>(candidate - group_.voxels.data())] = true;
    keptPositions.push_back({candidate->x, candidate->y});
  }
  const NearestPointIndex nearestKept(keptPositions);
  size_t placed = 0;
  for (size_t i = 0; i < group_.supports.size(); ++i) {
    if (cells_[i].sampleCount == 0) continue;
    const PixelPosition centre{static_cast<uint16_t>(static_cast<int32_t>(cells_[i].centroidX)),
                               static_cast<uint16_t>(static_cast<int32_t>(cells_[i].centroidY))};
    const PixelPosition at = nearestKeptCandidate(centre, kept, nearestKept, keptPositions);
    Voxel& support = *group_.supports[i];
    support.x = at.x;
    support.y = at.y;
    support.pixelIndex = static_cast<uint32_t>(at.y) * width_ + at.x;
    group_.supports[placed] = std::move(group_.supports[i]);
    cells_[placed] = cells_[i];
    ++placed;
  }
  group_.supports.resize(placed);
  cells_.resize(placed);
  supportCount_ = static_cast<uint32_t>(placed);
}

PixelPosition Poisson::nearestKeptCandidate(PixelPosition at, const std::vector<bool>& kept,
                                            const NearestPointIndex& nearestKept,
                                            const std::vector<PixelPosition>& keptPositions) const {
  const bool inBox = at.x >= xMin_ && at.x - xMin_ < boxWidth_ && at.y >= yMin_ && at.y - yMin_ < boxHeight_;
  if (inBox) {
    const uint32_t index = voxelAt_[static_cast<size_t>(at.y - yMin_) * boxWidth_ + (at.x - xMin_)];
    if (index < kept.size() && kept[index]) return at;
  }
  float distance = 0;
  return keptPositions[nearestKept.nearest(at.x, at.y, distance)];
}

// An island with a sample farther than maxSupportRadiusInIsland from its
// support gets one more pass with more supports.
bool Poisson::retryIsland() {
  if (!island_ || retried_) return false;
  const float farthest = std::floor(std::sqrt(static_cast<float>(farthestSquared_)));
  if (!(farthest > settings_.maxSupportRadiusInIsland)) return false;
  retried_ = true;
  supportCount_ = neededSupports_ =
      truncateSaturated<uint32_t>(static_cast<float>(supportCount_) + farthest / settings_.maxSupportRadiusInIsland);
  candidates_.clear();
  samplePositions_.clear();
  farthestSquared_ = 0;
  candidateCount_ = 0;
  return true;
}

}  // namespace bitmap::strutfind
