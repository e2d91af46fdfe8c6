/*
 * Builds a cup's indexed line list. Each slice's contour points are deduplicated by their x and y
 * bits within that slice and numbered after the cup's existing vertices. absorb appends another
 * cup's list with its indexes shifted, and releaseOutline frees the storage of a cup that is
 * finished.
 */
#include "suction/SuctionCup.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_map>

namespace bitmap::suction {

namespace {

// Identifies a point by the exact bits of its x and y (with -0 read as 0).
uint64_t pointKey(float x, float y) {
  // Adding 0.0f turns -0 into +0 so both give one key; any other two floats share a key only when
  // their bits match.
  return (static_cast<uint64_t>(std::bit_cast<uint32_t>(x + 0.0f)) << 32) | std::bit_cast<uint32_t>(y + 0.0f);
}

}  // namespace

void SuctionCup::addSuctionSlice(uint32_t pixelCount, const std::vector<float>& contour, uint32_t layer) {
  const uint32_t first = vertexCount;
  total += pixelCount;
  // Only the low 16 bits are kept: layer 70000 becomes 4464.
  lastLayer = layer & 0xFFFFu;
  // The map lives for one call only, so a point repeated in another slice gets a new vertex.
  std::unordered_map<uint64_t, uint32_t> vertexOf;
  vertexOf.reserve(contour.size() / 3);
  uint32_t next = first;
  // The test p + 2 < size ignores a trailing partial point.
  for (size_t p = 0; p + 2 < contour.size(); p += 3) {
    const auto [slot, added] = vertexOf.try_emplace(pointKey(contour[p], contour[p + 1]), next);
    indexes.push_back(slot->second);
    if (!added) continue;
    lines.insert(lines.end(), contour.begin() + p, contour.begin() + p + 3);
    ++next;
  }
  vertexCount = next;
}

void SuctionCup::absorb(SuctionCup& other) {
  // Shifted by the old vertexCount, which is raised only afterwards: other's vertex 0 becomes this
  // cup's old vertexCount.
  for (uint32_t& vertex : other.indexes) vertex += vertexCount;
  indexes.insert(indexes.end(), other.indexes.begin(), other.indexes.end());
  vertexCount += other.vertexCount;
  lines.insert(lines.end(), other.lines.begin(), other.lines.end());
  firstLayer = std::min(firstLayer, other.firstLayer);
  total += other.total;
  other.done = true;
  other.absorbedInto = index;
  other.releaseOutline();
}

void SuctionCup::releaseOutline() {
  // Swapping with an empty vector frees the capacity, which clear would keep.
  std::vector<float>().swap(lines);
  std::vector<uint32_t>().swap(indexes);
  vertexCount = 0;
}

}  // namespace bitmap::suction
