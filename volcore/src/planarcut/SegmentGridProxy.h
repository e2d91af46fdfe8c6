// A uniform 2D grid over a box whose cells list the segments passing through
// them, to find the segments that may cross a given one without testing all
// pairs. Segments are named by non-negative 64-bit ids chosen by the caller;
// the section outlines name segment k of outline o as o × stride + k, the
// scheme that OnUpdateSegmentGroupIndices renumbers.
#pragma once

#include <cstdint>
#include <vector>

#include "T3D/MBoundingBox.h"
#include "T3D/MVec2f.h"

namespace volcore {

struct SegmentGridProxy {
  // One entry of a cell's list.
  struct SegmentNode {
    // The segment id; −1 for a node dropped while renumbering.
    int64_t segment;
    // The next node of the same cell, −1 at the end.
    int32_t next;
  };

  int32_t cellsX = 0;
  int32_t cellsY = 0;
  // Per cell (i, j) at i + j × cellsX, the first node of its list or −1.
  std::vector<int32_t> cellHeads;
  // Cells per unit; a point p lies at cell coordinates (p + offset) × scale.
  MVec2f scale;
  MVec2f offset;
  // Units per cell.
  MVec2f cellSize;
  MBoundingBox2f bounds = MBoundingBox2f::s_invalidBoundingBox;
  // The cell lists, each chained through `next`, newest first.
  std::vector<SegmentNode> nodes;

  // Back to the cleared grid (no cell, empty bounds); storage is kept.
  void Clear();
  // Sets up cells × cells empty cells over box with a tenth of a cell of
  // margin on each side, reserving nodes for segmentCount segments of mean
  // squared length meanLength2. False, changing nothing, for a box without
  // area.
  bool Initialize(const MBoundingBox2f& box, int32_t cells, int32_t segmentCount, float meanLength2);
  // For every cell the segment a→b passes through (clipped to the bounds):
  // merges the ids listed there into *found (kept in decreasing order without
  // duplicates; not emptied first) when found is given, then adds `segment`
  // to the cell when it is not negative. Segment −1 makes a pure query.
  void ProcessSegment(int64_t segment, MVec2f a, MVec2f b, std::vector<int64_t>* found);
  // Renumbers the stored ids after the outlines were renumbered:
  // outlineMap[old outline] is its new index or −1 for a dropped outline,
  // whose nodes leave every list; the position within an outline stays.
  void OnUpdateSegmentGroupIndices(const std::vector<int32_t>& outlineMap, int64_t stride);
};

}  // namespace volcore
