/*
 * Packs contours into 32-bit x, y words and cleans every contour of a tree by recursion.
 */
#include "PolyTrees.h"

namespace flatkit {

std::vector<int32_t> ContourWords(const ClipperLib::Path& path) {
  std::vector<int32_t> words(2 * path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    words[2 * i] = static_cast<int32_t>(static_cast<uint32_t>(path[i].X));
    words[2 * i + 1] = static_cast<int32_t>(static_cast<uint32_t>(path[i].Y));
  }
  return words;
}

void CleanPolyTree(const ClipperLib::PolyNodes& nodes, double distance) {
  for (ClipperLib::PolyNode* node : nodes) {
    ClipperLib::CleanPolygon(node->Contour, distance);
    // The recursion goes one level deeper per level of nesting in the tree, and leaf nodes skip
    // the call.
    if (node->ChildCount() > 0) CleanPolyTree(node->Childs, distance);
  }
}

}  // namespace flatkit
