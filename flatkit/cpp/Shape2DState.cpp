/*
 * Holds the work of one Shape2D: JS coordinates arrive as flat lengths and numbers, become the
 * library's integer paths, and go either to the boolean engine or to the offset engine, whose runs
 * fill `solution_` or `polyTree_`. A conversion that meets a coordinate without an integer value
 * marks the whole input, and both add methods then throw before adding anything. Each add to the
 * offset engine widens `offsetExtent_` and may clear `offsetOnlyClosedPolygons_`, which
 * OffsetRefusal later reads; only Init resets them, together with a fresh engine.
 */
#include "Shape2DState.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iostream>
#include <stdexcept>

#include "ClipperCodes.h"
#include "ModuleClipping.h"
#include "OperationSteps.h"
#include "frame/log.h"

namespace flatkit {

namespace {

constexpr double kShapeMiterLimit = 2.0;
constexpr double kShapeArcTolerance = 0.25;

// The constructor and Init both build the engine here, so every engine starts with the same miter
// limit and arc tolerance.
std::unique_ptr<ClipperLib::ClipperOffset> newShapeOffsetEngine() {
  return std::make_unique<ClipperLib::ClipperOffset>(kShapeMiterLimit, kShapeArcTolerance);
}

void shapeRequireInRange(const ShapePaths& input) {
  if (!input.inRange) throw std::domain_error("a coordinate has no 32-bit integer value");
}

// Appends a value as Console::log prints floats: fixed, six decimals.
void shapeAppendFixed(std::string& text, double value) {
  // A double in fixed format with six decimals needs at most about 320 characters (309 integer
  // digits, sign, point, decimals), so 400 always fits.
  char digits[400];
  const auto end = std::to_chars(digits, digits + sizeof(digits), value, std::chars_format::fixed, 6).ptr;
  text.append(digits, end);
}

void shapeAppendPointRead(std::string& text, const char* label, double value, float precision,
                          std::optional<ClipperLib::cInt> converted) {
  text += label;
  text += ' ';
  // Narrowed to float first, as the traced label reads it: 0.1 prints 0.100000.
  shapeAppendFixed(text, static_cast<float>(value));
  text += ' ';
  shapeAppendFixed(text, precision);
  if (converted) {
    text += ' ';
    text += std::to_string(*converted);
  }
  text += '\n';
}

}  // namespace

ShapePaths ConvertShapePaths(const FlatPaths& flat, float precision, bool trace) {
  ShapePaths input;
  input.paths.resize(flat.lengths.size());
  std::string reads;
  size_t next = 0;
  for (size_t i = 0; i < flat.lengths.size(); ++i) {
    ClipperLib::Path& path = input.paths[i];
    path.reserve(flat.lengths[i]);
    // The second test stops a path early when a read was cut short: lengths {3} with only 4
    // numbers gives a path of 2 points.
    for (uint32_t k = 0; k < flat.lengths[i] && next + 2 <= flat.coordinates.size(); ++k) {
      const double x = flat.coordinates[next++];
      const double y = flat.coordinates[next++];
      const std::optional<ClipperLib::cInt> convertedX = Shape2DState::ConvertCoordinate(x, precision);
      const std::optional<ClipperLib::cInt> convertedY = Shape2DState::ConvertCoordinate(y, precision);
      if (trace) {
        shapeAppendPointRead(reads, "o.Get(X).As<Napi::Number>().FloatValue()", x, precision, convertedX);
        shapeAppendPointRead(reads, "o.Get(Y).As<Napi::Number>().FloatValue()", y, precision, convertedY);
      }
      // A coordinate without an integer value becomes 0 only to keep the path's shape; the cleared
      // flag keeps these paths from being added.
      if (!convertedX || !convertedY) input.inRange = false;
      path.emplace_back(convertedX.value_or(0), convertedY.value_or(0));
    }
  }
  // Printed in one write after the whole conversion; on a failed read the caller still converts,
  // so the points before the bad value are shown.
  if (trace && Console::logEnabled && !reads.empty()) std::cout << reads << std::flush;
  return input;
}

std::vector<double> PathCoordinates(const ClipperLib::Paths& paths) {
  std::vector<double> coordinates;
  for (const ClipperLib::Path& path : paths) {
    for (const ClipperLib::IntPoint& vertex : path) {
      coordinates.push_back(static_cast<double>(vertex.X));
      coordinates.push_back(static_cast<double>(vertex.Y));
    }
  }
  return coordinates;
}

Shape2DState::Shape2DState() : clipperOffset_(newShapeOffsetEngine()) {}

std::optional<ClipperLib::cInt> Shape2DState::ConvertCoordinate(double value, float precision) {
  const float scaled = static_cast<float>(value) * precision;
  // The float range that truncates into int32 (NaN fails both tests).
  if (!(scaled >= -2147483648.0f && scaled < 2147483648.0f)) return std::nullopt;
  // Truncation toward zero: -1.75 at precision 1 gives -1, and 2.5 at precision 2 gives 5.
  return static_cast<ClipperLib::cInt>(static_cast<int32_t>(scaled));
}

void Shape2DState::TraceConstruction() const {
  Console::log("----constructor 1");
  Console::log("precision", precision_);
  Console::log("test", label_);
}

void Shape2DState::TraceEntry(const char* method) const {
  Console::log(method);
  Console::log("precision", precision_);
  Console::log("test", label_);
}

void Shape2DState::Init() {
  Console::log("---init");
  // The new engine drops every path the old one held, so the extent and the closed flag are reset
  // with it; the boolean engine and the results are left as they are.
  clipperOffset_ = newShapeOffsetEngine();
  offsetExtent_ = 0;
  offsetOnlyClosedPolygons_ = true;
  precision_ = 1.0f;
  label_ = "coucou";
  TraceEntry("---init");
}

void Shape2DState::AddPaths(const ShapePaths& input, uint32_t polyType, bool closed) {
  shapeRequireInRange(input);
  clipper_.AddPaths(input.paths, polyType != 0 ? ClipperLib::ptClip : ClipperLib::ptSubject, closed);
}

void Shape2DState::AddPathsToOffset(ShapePaths input, const OffsetInput& how) {
  shapeRequireInRange(input);
  const ClipperLib::JoinType joinType = getJoinType(how.joinCode);
  const ClipperLib::EndType endType = getEndType(how.endCode);
  ClipperLib::Paths& paths = input.paths;
  // Cleaning runs before simplifying, each inside its own StepTrap with its own message.
  if (how.doClean) StepTrap("CleanPolygons error", [&] { ClipperLib::CleanPolygons(paths, how.cleanDistance); });
  if (how.doSimplify)
    StepTrap("SimplifyPolygons error", [&] { ClipperLib::SimplifyPolygons(paths, getFillType(how.simplifyFillCode)); });
  Console::log("path", paths);
  Console::log("joinType", static_cast<int>(joinType));
  Console::log("endType", static_cast<int>(endType));
  Console::log("shape2D", static_cast<const void*>(this));
  Console::log("shape2D->clipperOffset", clipperOffset_->ArcTolerance);
  // Measured after cleaning and simplifying, so it covers the paths actually added.
  offsetExtent_ = std::max(offsetExtent_, largestCoordinate(paths));
  // Once any path is added with another end type, this stays false until Init.
  offsetOnlyClosedPolygons_ = offsetOnlyClosedPolygons_ && endType == ClipperLib::etClosedPolygon;
  StepTrap("AddPaths error", [&] { clipperOffset_->AddPaths(paths, joinType, endType); });
}

bool Shape2DState::ExecuteClipper(uint32_t clipCode, uint32_t subjectFillCode, uint32_t clipFillCode, bool toPaths) {
  const ClipperLib::ClipType clipType = getShapeClipType(clipCode);
  const ClipperLib::PolyFillType subjectFill = getPolyFillType(subjectFillCode);
  const ClipperLib::PolyFillType clipFill = getPolyFillType(clipFillCode);
  // `toPaths` picks the target: `solution_` gets flat paths, `polyTree_` gets the nested tree.
  if (toPaths) return clipper_.Execute(clipType, solution_, subjectFill, clipFill);
  return clipper_.Execute(clipType, polyTree_, subjectFill, clipFill);
}

const char* Shape2DState::OffsetRefusal(double delta) const {
  return offsetRefusal(delta, offsetExtent_, offsetOnlyClosedPolygons_);
}

void Shape2DState::ExecuteClipperOffset(double delta) {
  Console::log("ExecClipperOffset ----->");
  // The engine keeps its own tolerance for the runs that follow.
  const double tolerance = clipperOffset_->ArcTolerance;
  clipperOffset_->ArcTolerance = boundedArcTolerance(delta, tolerance);
  try {
    clipperOffset_->Execute(polyTree_, delta);
  } catch (const ClipperLib::clipperException& error) {
    Console::log("ExecClipperOffset error exception", error.what());
  } catch (int fault) {
    faultCaught();
    Console::log("ExecClipperOffset error int", fault);
  }
  clipperOffset_->ArcTolerance = tolerance;
}

void Shape2DState::CleanSolution(double distance) { ClipperLib::CleanPolygons(solution_, distance); }

// The offset engine, its paths and its extent are not touched here.
void Shape2DState::Clear() {
  polyTree_.Clear();
  solution_.clear();
  clipper_.Clear();
}

}  // namespace flatkit
