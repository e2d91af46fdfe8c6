#include "planarcut/SegmentGridProxy.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <stdexcept>

namespace volcore {

namespace {

// A few clipping rounds bring any finite segment inside the box or show
// that it misses; rounding could otherwise make the last rounds swap sides.
constexpr int kGridClipRounds = 8;
// Reserved extra nodes per segment at most: a long segment crosses many
// cells, but reserving for the worst case would waste memory.
constexpr double kGridMaxExtraNodesPerSegment = 7;

// Cohen–Sutherland outcode of p against box.
int gridOutcode(const MVec2f& p, const MBoundingBox2f& box) {
  int code = p.x < box.min.x ? 1 : p.x > box.max.x ? 2 : 0;
  if (p.y < box.min.y) {
    code |= 4;
  } else if (p.y > box.max.y) {
    code |= 8;
  }
  return code;
}

// Clips a→b to box (bounds included); false when it misses the box. The end
// point with the larger outcode moves onto the box side of its lowest bit.
bool gridClipToBox(MVec2f& a, MVec2f& b, const MBoundingBox2f& box) {
  int codeA = gridOutcode(a, box), codeB = gridOutcode(b, box);
  for (int round = 0; round < kGridClipRounds; ++round) {
    if ((codeA & codeB) != 0) return false;
    if (codeA == 0 && codeB == 0) return true;
    const bool moveA = codeA > codeB;
    const int code = moveA ? codeA : codeB;
    MVec2f moved;
    if ((code & 3) != 0) {
      moved.x = (code & 1) != 0 ? box.min.x : box.max.x;
      moved.y = a.y + (b.y - a.y) * (moved.x - a.x) / (b.x - a.x);
    } else {
      moved.y = (code & 4) != 0 ? box.min.y : box.max.y;
      moved.x = a.x + (b.x - a.x) * (moved.y - a.y) / (b.y - a.y);
    }
    if (moveA) {
      a = moved;
      codeA = gridOutcode(a, box);
    } else {
      b = moved;
      codeB = gridOutcode(b, box);
    }
  }
  return false;
}

bool gridFinite(const MVec2f& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Merges id into ids, kept in decreasing order without duplicates.
void gridMergeFound(std::vector<int64_t>& ids, int64_t id) {
  const auto at = std::lower_bound(ids.begin(), ids.end(), id, std::greater<>());
  if (at == ids.end() || *at != id) ids.insert(at, id);
}

}  // namespace

void SegmentGridProxy::Clear() {
  cellsX = 0;
  cellsY = 0;
  cellHeads.clear();
  scale = MVec2f::s_zero;
  offset = MVec2f::s_zero;
  cellSize = MVec2f::s_zero;
  bounds = MBoundingBox2f::s_invalidBoundingBox;
  nodes.clear();
}

bool SegmentGridProxy::Initialize(const MBoundingBox2f& box, int32_t cells, int32_t segmentCount, float meanLength2) {
  const float width = box.max.x - box.min.x, height = box.max.y - box.min.y;
  // Refuses boxes without area, also non-finite ones.
  if (!(width > 0 && height > 0 && std::isfinite(width) && std::isfinite(height)) || cells <= 0) return false;
  bounds = box;
  cellsX = cells;
  cellsY = cells;
  // The box spans cells − 0.2 cells: a tenth of a cell of margin on each side.
  const float spannedCells = static_cast<float>(cells) - 0.2f;
  cellSize = {width / spannedCells, height / spannedCells};
  scale = {spannedCells / width, spannedCells / height};
  offset = {0.1f * cellSize.x - box.min.x, 0.1f * cellSize.y - box.min.y};
  cellHeads.assign(static_cast<size_t>(cells) * cells, -1);
  nodes.clear();
  // A segment of length L crosses about L / cell size cells besides its own.
  double extraPerSegment = std::sqrt(2.0 * meanLength2 / (static_cast<double>(cellSize.x) * cellSize.y));
  if (!(extraPerSegment <= kGridMaxExtraNodesPerSegment)) extraPerSegment = kGridMaxExtraNodesPerSegment;
  nodes.reserve(static_cast<size_t>(std::max(0, segmentCount) * (1 + extraPerSegment)));
  return true;
}

void SegmentGridProxy::ProcessSegment(int64_t segment, MVec2f a, MVec2f b, std::vector<int64_t>* found) {
  if (!gridFinite(a) || !gridFinite(b) || !gridClipToBox(a, b, bounds)) return;
  const MVec2f cellA{(a.x + offset.x) * scale.x, (a.y + offset.y) * scale.y};
  const MVec2f cellB{(b.x + offset.x) * scale.x, (b.y + offset.y) * scale.y};
  const float x0 = std::min(cellA.x, cellB.x), x1 = std::max(cellA.x, cellB.x);
  const float y0 = std::min(cellA.y, cellB.y), y1 = std::max(cellA.y, cellB.y);
  // The margin keeps the box inside the cells; the bounds guard rounding.
  for (int32_t j = std::max(0, static_cast<int32_t>(y0)); j < cellsY && static_cast<float>(j) <= y1; ++j) {
    for (int32_t i = std::max(0, static_cast<int32_t>(x0)); i < cellsX && static_cast<float>(i) <= x1; ++i) {
      const auto fi = static_cast<float>(i), fj = static_cast<float>(j);
      MVec2f inA = cellA, inB = cellB;
      if (!gridClipToBox(inA, inB, {{fi, fj}, {fi + 1, fj + 1}})) continue;
      int32_t& head = cellHeads[i + static_cast<size_t>(j) * cellsX];
      if (found != nullptr) {
        for (int32_t node = head; node != -1; node = nodes[node].next) gridMergeFound(*found, nodes[node].segment);
      }
      if (segment >= 0) {
        if (nodes.size() >= INT32_MAX) throw std::length_error("too many segment grid nodes");
        nodes.push_back({segment, head});
        head = static_cast<int32_t>(nodes.size()) - 1;
      }
    }
  }
}

void SegmentGridProxy::OnUpdateSegmentGroupIndices(const std::vector<int32_t>& outlineMap, int64_t stride) {
  // New index of every node (−1 dead), then, per old node, the new index of
  // the first live node along its chain. A node's next is always an older
  // node, so one pass in index order resolves every chain.
  std::vector<int32_t> liveFrom(nodes.size());
  int32_t liveCount = 0;
  for (size_t node = 0; node < nodes.size(); ++node) {
    SegmentNode& n = nodes[node];
    const int64_t outline = n.segment / stride;
    const int32_t target = outline < static_cast<int64_t>(outlineMap.size()) ? outlineMap[outline] : -1;
    if (target < 0) {
      n.segment = -1;
      liveFrom[node] = n.next == -1 ? -1 : liveFrom[n.next];
    } else {
      n.segment += (target - outline) * stride;
      liveFrom[node] = liveCount++;
    }
  }
  size_t kept = 0;
  for (const SegmentNode& n : nodes) {
    if (n.segment >= 0) nodes[kept++] = {n.segment, n.next == -1 ? -1 : liveFrom[n.next]};
  }
  nodes.resize(kept);
  for (int32_t& head : cellHeads) head = head == -1 ? -1 : liveFrom[head];
}

}  // namespace volcore
