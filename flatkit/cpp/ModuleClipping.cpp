/*
 * Reads JS buffers into clipping paths and runs the module's one-shot operations on an engine and
 * tree that the caller supplies. The boolean, subtraction and fill-area runs share runClipSteps,
 * which adds the paths and executes under per-step traps labelled from a ClipStepLabels table; the
 * tree may then be cleaned and the inputs freed. Offsets are first checked by offsetRefusal and
 * then get a bounded arc tolerance. The segment test reads the float bytes directly, without the
 * library.
 */
#include "ModuleClipping.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "OperationSteps.h"
#include "PolyTrees.h"

namespace flatkit {

using namespace ClipperLib;

namespace {

// The labels that the step traps of one two-set clipping run print; null
// where the operation has no such step.
struct ClipStepLabels {
  // Each label names one trapped step, and the same table is passed to runClipSteps,
  // cleanClippedTree and releaseClipInput.
  const char* addSubject;
  const char* addClip;
  const char* execute;
  const char* cleanTree;
  const char* release;
};

// A null field marks a step the operation never takes: subtractBothWays releases nothing, and
// clipSegmentsByArea cleans no tree.
constexpr ClipStepLabels kBooleanLabels = {
    "ClipperExecutePathToPolyTree AddPaths1 error", "ClipperExecutePathToPolyTree AddPaths2 error",
    "ClipperExecutePathToPolyTree Execute error", "ClipperExecutePathToPolyTree CleanPolyTree error",
    "ClipperExecutePathToPolyTree Clean Path error"};
constexpr ClipStepLabels kSubtractionLabels = {"ClipperDualSubtractPathToPolyTree AddPaths1 error",
                                               "ClipperDualSubtractPathToPolyTree AddPaths2 error",
                                               "ClipperDualSubtractPathToPolyTree Execute error",
                                               "ClipperDualSubtractPathToPolyTree CleanPolyTree error", nullptr};
constexpr ClipStepLabels kFillAreaLabels = {
    "ClipperFillAreaToPolyTree AddPaths1 error", "ClipperFillAreaToPolyTree AddPaths2 error",
    "ClipperFillAreaToPolyTree Execute error", nullptr, "ClipperFillAreaToPolyTree Clean Path error"};

// The signed 32-bit integer at `index` of a buffer of them, whatever the
// buffer's alignment.
int32_t clipWordAt(const unsigned char* bytes, size_t index) {
  // memcpy reads the four bytes without assuming that the buffer's data is aligned for int32_t;
  // index 3 reads bytes 12 to 15.
  int32_t word;
  std::memcpy(&word, bytes + 4 * index, sizeof word);
  return word;
}

float clipFloatAt(const unsigned char* bytes, size_t index) {
  float value;
  std::memcpy(&value, bytes + 4 * index, sizeof value);
  return value;
}

// Adds the subject paths, then the clip paths, and runs the clip type into
// the tree. With `keepAddAnswers` the answers of the two additions are kept in
// `success` too, so that it ends as the answer of the last step that
// completed; otherwise only the run's answer is kept.
void runClipSteps(Clipper& engine, const Paths& subject, const Paths& clip, const BooleanOperation& operation,
                  const ClipStepLabels& labels, bool keepAddAnswers, PolyTree& tree, bool& success) {
  StepTrap(labels.addSubject, [&] {
    const bool added = engine.AddPaths(subject, ptSubject, operation.subjectClosed);
    // Without keepAddAnswers a failed addition is not reported; only the answer of Execute reaches
    // the caller.
    if (keepAddAnswers) success = added;
  });
  StepTrap(labels.addClip, [&] {
    const bool added = engine.AddPaths(clip, ptClip, operation.clipClosed);
    if (keepAddAnswers) success = added;
  });
  // A trapped fault in Execute leaves success as it was before this step, so an earlier answer or
  // the caller's starting false stands.
  StepTrap(labels.execute,
           [&] { success = engine.Execute(operation.clipType, tree, operation.subjectFill, operation.clipFill); });
}

// Cleans every contour of the tree at `distance` when it is above 0 and the
// tree holds a node.
void cleanClippedTree(PolyTree& tree, double distance, const char* label) {
  if (distance > 0 && tree.ChildCount() > 0) StepTrap(label, [&] { CleanPolyTree(tree.Childs, distance); });
}

// Frees the paths and empties the engine.
void releaseClipInput(Clipper& engine, Paths& subject, Paths& clip, const char* label) {
  StepTrap(label, [&] {
    // Swapping with an empty Paths gives the storage up, which clear() would keep.
    Paths().swap(subject);
    Paths().swap(clip);
    engine.Clear();
  });
}

}  // namespace

Path pathFromBuffer(ByteView buffer) {
  const auto* bytes = static_cast<const unsigned char*>(buffer.data);
  // Eight bytes per point, with the remainder dropped: a 20-byte buffer gives 2 points and ignores
  // its last 4 bytes.
  const size_t count = buffer.byteLength / 8;
  Path path(count);
  for (size_t i = 0; i < count; ++i) path[i] = IntPoint(clipWordAt(bytes, 2 * i), clipWordAt(bytes, 2 * i + 1));
  return path;
}

Paths segmentsFromBuffer(ByteView buffer) {
  const auto* bytes = static_cast<const unsigned char*>(buffer.data);
  // Segment i takes words 4i to 4i+3; a 40-byte buffer yields 2 segments.
  const size_t count = buffer.byteLength / 16;
  Paths segments(count);
  for (size_t i = 0; i < count; ++i) {
    segments[i] = {IntPoint(clipWordAt(bytes, 4 * i), clipWordAt(bytes, 4 * i + 1)),
                   IntPoint(clipWordAt(bytes, 4 * i + 2), clipWordAt(bytes, 4 * i + 3))};
  }
  return segments;
}

void addShapeToOffset(ClipperOffset& engine, Paths& paths, const OffsetSettings& settings) {
  if (settings.clean) {
    // Cleaning writes into a new Paths that is swapped in only after the call returns, so a
    // trapped fault leaves the paths unchanged; simplifying below works the same way.
    StepTrap("ClipperOffsetToPolyTree CleanPolygons error", [&] {
      Paths cleaned;
      CleanPolygons(paths, cleaned, settings.cleanDistance);
      paths.swap(cleaned);
    });
  }
  if (settings.simplify) {
    StepTrap("ClipperOffsetToPolyTree SimplifyPolygons error", [&] {
      Paths simplified;
      SimplifyPolygons(paths, simplified, settings.simplifyFill);
      paths.swap(simplified);
    });
  }
  engine.AddPaths(paths, settings.join, settings.end);
}

cInt largestCoordinate(const Paths& paths) {
  cInt largest = 0;
  for (const Path& path : paths) {
    for (const IntPoint& point : path) largest = std::max({largest, std::abs(point.X), std::abs(point.Y)});
  }
  return largest;
}

const char* offsetRefusal(double delta, cInt extent, bool onlyClosedPolygons) {
  constexpr double kMiterLimit = 2.0;
  if (!std::isfinite(delta)) return "the offset is not a finite number";
  // Inward offsets of closed polygons add nothing. For example, extent 2,000,000,000 with delta
  // 100,000,000 gives 2.2e9, above INT32_MAX, and is refused, while the same paths as closed
  // polygons with delta -100,000,000 pass.
  const double growth = onlyClosedPolygons && delta <= 0 ? 0.0 : kMiterLimit * std::fabs(delta);
  if (static_cast<double>(extent) + growth > INT32_MAX) return "the offset result would not fit 32-bit coordinates";
  return nullptr;
}

// For |delta| 1000 the floor is about 1.1e-6, so any usual tolerance stands; at |delta| 10^9 the
// floor rises to about 1.15.
double boundedArcTolerance(double delta, double tolerance) {
  // The engine takes pi / acos(1 - tolerance / |delta|) steps per turn; this
  // tolerance makes that kRoundStepsPerTurn.
  return std::max(tolerance, std::fabs(delta) * (1.0 - std::cos(M_PI / kRoundStepsPerTurn)));
}

void offsetIntoTree(ClipperOffset& engine, double delta, cInt extent, EndType end, PolyTree& tree) {
  // The refusal comes before the tolerance is changed or Execute runs, so a refused offset leaves
  // both the engine and the tree untouched.
  if (const char* refusal = offsetRefusal(delta, extent, end == etClosedPolygon)) throw std::range_error(refusal);
  engine.ArcTolerance = boundedArcTolerance(delta, engine.ArcTolerance);
  try {
    engine.Execute(tree, delta);
  } catch (int) {
    faultCaught();
  }
}

bool executePathsToTree(Clipper& engine, Paths subject, Paths clip, const BooleanOperation& operation, PolyTree& tree) {
  bool success = false;
  runClipSteps(engine, subject, clip, operation, kBooleanLabels, false, tree, success);
  // The engine is emptied here and again, under a trap, in releaseClipInput.
  engine.Clear();
  cleanClippedTree(tree, operation.cleanDistance, kBooleanLabels.cleanTree);
  releaseClipInput(engine, subject, clip, kBooleanLabels.release);
  return success;
}

bool subtractBothWays(Clipper& engine, const Paths& a, const Paths& b, double cleanDistance, bool subtractA,
                      bool subtractB, PolyTree& treeA, PolyTree& treeB) {
  // Only the clip type is set; the other defaults give closed paths with even-odd fills.
  BooleanOperation difference;
  difference.clipType = ctDifference;
  bool success = false;
  const auto subtract = [&](const Paths& subject, const Paths& clip, PolyTree& tree) {
    runClipSteps(engine, subject, clip, difference, kSubtractionLabels, false, tree, success);
    cleanClippedTree(tree, cleanDistance, kSubtractionLabels.cleanTree);
  };
  if (subtractA) subtract(a, b, treeA);
  // Clearing between the runs stops B minus A from seeing the paths added for A minus B; it also
  // runs when subtractA is off.
  engine.Clear();
  if (subtractB) subtract(b, a, treeB);
  return success;
}

bool clipSegmentsByArea(Clipper& engine, Paths segments, Paths polygons, PolyTree& tree) {
  BooleanOperation inside;
  // An open subject makes Execute return open paths, and the clip side keeps its default even-odd
  // fill.
  inside.subjectClosed = false;
  inside.subjectFill = pftNonZero;
  bool success = false;
  runClipSteps(engine, segments, polygons, inside, kFillAreaLabels, true, tree, success);
  releaseClipInput(engine, segments, polygons, kFillAreaLabels.release);
  return success;
}

bool segmentCrossesPolygon(const FloatSegment& segment, ByteView polygon) {
  const auto* bytes = static_cast<const unsigned char*>(polygon.data);
  const size_t count = polygon.byteLength / 8;
  const float dx = segment.x2 - segment.x1;
  const float dy = segment.y2 - segment.y1;
  // k runs from 1 to count and next is k % count, so 3 points give the edges 0-1, 1-2 and 2-0;
  // with no points the loop never runs and the answer is false.
  for (size_t k = 1; k <= count; ++k) {
    const float px = clipFloatAt(bytes, 2 * (k - 1));
    const float py = clipFloatAt(bytes, 2 * (k - 1) + 1);
    const size_t next = k % count;
    const float ex = clipFloatAt(bytes, 2 * next) - px;
    const float ey = clipFloatAt(bytes, 2 * next + 1) - py;
    const float cross = dx * ey - dy * ex;
    // A near-zero cross product means a parallel or zero-length edge, which is the only kind of
    // edge a one-point polygon has.
    if (-0.0001 < cross && cross < 0.0001) continue;
    // By Cramer's rule, segment (0,0)-(2,0) against edge (1,-1)-(1,1) gives cross 4, alongSegment
    // 0.5 and alongEdge 0.5, so the segment crosses that edge.
    const float alongSegment = (ex * (segment.y1 - py) - ey * (segment.x1 - px)) / cross;
    if (!(-0.0001 <= alongSegment && alongSegment <= 1.0001)) continue;
    const float alongEdge = (dx * (segment.y1 - py) - dy * (segment.x1 - px)) / cross;
    if (!(-0.0001 <= alongEdge && alongEdge <= 1.0001)) continue;
    return true;
  }
  return false;
}

}  // namespace flatkit
