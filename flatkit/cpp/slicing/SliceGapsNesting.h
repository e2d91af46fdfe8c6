// The last steps of a slice's contours: the gap joining of the open chains
// its walks leave, and the nesting of its contours into outlines with their
// holes.
#pragma once

#include <memory>
#include <vector>

#include "slicing/SlicerGeometry.h"

namespace flatkit {

// An open chain of welded points, in walking order.
using SlicerChain = std::vector<std::shared_ptr<SlicerPoint>>;

// Closes the small gaps between the `open` chains (of two points or more;
// their points are taken) in passes of a growing squared
// distance threshold (from 0.05), each chain joining the nearest end of a
// later chain that is nearer than its own other end; appends the chains of
// more than two points to `polygons`, in slot order.
void JoinOpenChains(std::vector<SlicerChain>& open, SlicerPolygons& polygons);

// Sorts `polygons` by area, links each to the smallest later polygon holding
// it, and appends the polygons of even depth to `tops` (holes keep no inner).
// Points are finite.
void Nest(SlicerPolygons& tops, SlicerPolygons& polygons);

}  // namespace flatkit
