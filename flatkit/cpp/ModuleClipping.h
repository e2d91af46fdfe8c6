// The one-call clipping of the flatkit module, without the kept state of a
// Shape2D: path buffers of 32-bit integer pairs read into library paths, the
// offset of shape lists, one boolean operation or a subtraction both ways into
// polygon trees, open segments clipped by an even-odd area, and the test of a
// segment against the edges of float polygons.
//
// Each step that makes a single library call traps a hardware fault that the
// crash guard turned into an int: it prints the step's label and the signal
// number and the work goes on with the next call. Errors of the library itself
// (clipperException) escape to the caller.
#pragma once

#include <clipper.hpp>

#include <cstddef>
#include <cstdint>

namespace flatkit {

// A borrowed byte range: the contents of a JS ArrayBuffer during one call.
struct ByteView {
  const void* data = nullptr;
  size_t byteLength = 0;
};

// One path from consecutive signed 32-bit x, y pairs in host byte order, each
// value sign-extended and not scaled; the bytes after the last whole pair are
// ignored.
ClipperLib::Path pathFromBuffer(ByteView buffer);

// One open two-point path per 16 bytes (x1, y1, x2, y2 as signed 32-bit
// integers), (x1, y1) first; the bytes after the last whole segment are ignored.
ClipperLib::Paths segmentsFromBuffer(ByteView buffer);

// How clipperOffsetToPolyTree prepares and offsets every shape.
struct OffsetSettings {
  ClipperLib::JoinType join = ClipperLib::jtSquare;
  ClipperLib::EndType end = ClipperLib::etClosedPolygon;
  bool clean = false;
  double cleanDistance = 0.0;
  bool simplify = false;
  ClipperLib::PolyFillType simplifyFill = ClipperLib::pftEvenOdd;
};

// Cleans one shape's paths at the clean distance when asked, then simplifies
// them with the fill type when asked, and adds them to the engine with the
// join and end types. A trapped fault in cleaning or simplifying leaves the
// paths as they were and goes on.
void addShapeToOffset(ClipperLib::ClipperOffset& engine, ClipperLib::Paths& paths, const OffsetSettings& settings);

// The largest absolute coordinate of the paths, 0 for none.
ClipperLib::cInt largestCoordinate(const ClipperLib::Paths& paths);

// Why paths that span at most `extent` from the origin on each axis cannot be
// offset by delta, or null when they can: delta is not finite, or the result
// could reach past the 32-bit coordinates that polygon trees hand to JS (a
// join moves a point at most twice |delta|, the miter limit, and only closed
// polygons offset inwards stay within their input).
const char* offsetRefusal(double delta, ClipperLib::cInt extent, bool onlyClosedPolygons);

// A round join or end adds at most kRoundStepsPerTurn / 2 points per vertex:
// the arc tolerance for delta, `tolerance` itself unless the engine would
// take more steps with it (below about 2 · 10^8 units it never does).
inline constexpr double kRoundStepsPerTurn = 65536;
double boundedArcTolerance(double delta, double tolerance);

// Offsets everything added to the engine at once into the tree, with its arc
// tolerance bounded as above. The paths added span at most `extent` from the
// origin on each axis and end as `end` says. Throws std::range_error, running
// nothing, when offsetRefusal refuses them. A trapped fault in the library
// call is dropped without a line: the tree keeps what it was filled with.
void offsetIntoTree(ClipperLib::ClipperOffset& engine, double delta, ClipperLib::cInt extent, ClipperLib::EndType end,
                    ClipperLib::PolyTree& tree);

// The codes of one boolean operation, converted.
struct BooleanOperation {
  ClipperLib::ClipType clipType = ClipperLib::ctIntersection;
  bool subjectClosed = true;
  bool clipClosed = true;
  ClipperLib::PolyFillType subjectFill = ClipperLib::pftEvenOdd;
  ClipperLib::PolyFillType clipFill = ClipperLib::pftEvenOdd;
  double cleanDistance = 0.0;
};

// clipperExecutePathToPolyTree: the subject and clip paths, closed or open as
// given, into the tree, whose contours are then cleaned at cleanDistance when
// it is above 0. Returns the library's answer (false also when the run itself
// faulted). The engine is left empty.
bool executePathsToTree(ClipperLib::Clipper& engine, ClipperLib::Paths subject, ClipperLib::Paths clip,
                        const BooleanOperation& operation, ClipperLib::PolyTree& tree);

// clipperDualSubtractPathToPolyTree: A minus B into treeA when subtractA is
// set, then B minus A into treeB when subtractB is set, both closed with
// even-odd fills, each tree cleaned at cleanDistance when it is above 0.
// Returns the answer of the last run (false when none ran).
bool subtractBothWays(ClipperLib::Clipper& engine, const ClipperLib::Paths& a, const ClipperLib::Paths& b,
                      double cleanDistance, bool subtractA, bool subtractB, ClipperLib::PolyTree& treeA,
                      ClipperLib::PolyTree& treeB);

// clipperFillAreaToPolyTree: the parts of the open segments inside the
// even-odd area of the closed polygons, one open top-level node per part.
// Returns the answer of the last library step that completed: the run's,
// false only when there was neither a segment nor a polygon.
bool clipSegmentsByArea(ClipperLib::Clipper& engine, ClipperLib::Paths segments, ClipperLib::Paths polygons,
                        ClipperLib::PolyTree& tree);

// A segment of polyIntersectToLine, in 32-bit floats.
struct FloatSegment {
  float x1 = 0.0f;
  float y1 = 0.0f;
  float x2 = 0.0f;
  float y2 = 0.0f;
};

// Whether the segment crosses an edge of the closed polygon held in the buffer
// as consecutive 32-bit float x, y pairs (the edge from the last point back to
// the first included). Float arithmetic throughout; an edge within 0.0001 of
// parallel (by the cross product) is skipped, and a crossing counts when its
// positions along the segment and along the edge both lie within [-0.0001,
// 1.0001].
bool segmentCrossesPolygon(const FloatSegment& segment, ByteView polygon);

}  // namespace flatkit
