// The last steps of a slice's contours: the gap joining of the open chains
// its walks leave, and the nesting of its contours into outlines with their
// holes.
#pragma once

#include <memory>
#include <vector>

#include "slicing/SlicerGeometry.h"

namespace flatkit {

// The squared distance within which the first pass of the gap joining closes
// a gap: chain ends this near are one point for the slicer, and a contour
// whose points come this near an outline touches it.
inline constexpr float kSliceFirstJoinSq = 0.05f;

// An open chain of welded points, in walking order.
using SlicerChain = std::vector<std::shared_ptr<SlicerPoint>>;

// Closes the small gaps between the `open` chains (of two points or more;
// their points are taken) in passes of a growing squared
// distance threshold (from 0.05), each chain joining the nearest end of a
// later chain that is nearer than its own other end; appends the chains of
// more than two points to `polygons`, in slot order.
void JoinOpenChains(std::vector<SlicerChain>& open, SlicerPolygons& polygons);

// Sorts `polygons` by area, links each to the smallest later polygon holding
// it or touching it from inside (`IsInside` within the first joining
// distance: contours of bodies that touch, faceted differently or turned,
// cross each other by up to a facet's sagitta), and appends the polygons of
// even depth to `tops` (holes keep no inner). Points are finite.
void Nest(SlicerPolygons& tops, SlicerPolygons& polygons);

}  // namespace flatkit
