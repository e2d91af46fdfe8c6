// Polygon trees of the clipping library as flatkit hands them on: contours
// packed as 32-bit x, y pairs, and the cleaning of every contour of a tree.
#pragma once

#include <clipper.hpp>

#include <cstdint>
#include <vector>

namespace flatkit {

// The contour as x, y pairs of the low 32 bits of each 64-bit coordinate
// (two's complement, so 2^32 + 5 gives 5 and -1 stays -1).
std::vector<int32_t> ContourWords(const ClipperLib::Path& path);

// Replaces each node's contour by ClipperLib::CleanPolygon of it at
// `distance`, then cleans its children the same way, parents before
// children. A contour left empty keeps its node.
void CleanPolyTree(const ClipperLib::PolyNodes& nodes, double distance);

}  // namespace flatkit
