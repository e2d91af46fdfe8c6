// The state of one Shape2D, the stateful clipping object of flatkit: the
// boolean-operation and offset engines with the paths added so far, and the
// results of their last runs. The work of every Shape2D method is here; the
// JS side only reads the arguments and builds the answers.
#pragma once

#include <clipper.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace flatkit {

// Paths converted from JS coordinates; inRange is false when a coordinate
// had no integer value (NaN, or outside the signed 32-bit range once
// scaled), and then the paths must not be used.
struct ShapePaths {
  ClipperLib::Paths paths;
  bool inRange = true;
};

// Paths as read from JS: the length of each path, and x, y of every point
// path after path. A read cut short by an error may hold fewer points than
// the lengths say.
struct FlatPaths {
  std::span<const uint32_t> lengths;
  std::span<const double> coordinates;
};

// Converts every coordinate read with Shape2DState::ConvertCoordinate.
// With `trace`, writes two lines per point at once, as addPathsToOffset
// reports its reads: "o.Get(X).As<Napi::Number>().FloatValue()", the value
// as a float, the precision and the integer (left out when there is none),
// then the same for Y.
ShapePaths ConvertShapePaths(const FlatPaths& flat, float precision, bool trace);

// x, y of every vertex, path after path.
std::vector<double> PathCoordinates(const ClipperLib::Paths& paths);

// How addPathsToOffset prepares and adds its paths (codes already cut to 8 bits).
struct OffsetInput {
  uint8_t joinCode = 0;
  uint8_t endCode = 0;
  bool doClean = false;
  double cleanDistance = 0.0;
  bool doSimplify = false;
  uint8_t simplifyFillCode = 0;
};

class Shape2DState {
 public:
  Shape2DState();

  // A JS coordinate as the library's integer: narrowed to a float, scaled
  // by the precision in float arithmetic and truncated toward zero to 32
  // bits; none when that integer does not exist.
  static std::optional<ClipperLib::cInt> ConvertCoordinate(double value, float precision);

  // Traces of the object's life and of its path-input methods.
  void TraceConstruction() const;
  void TraceEntry(const char* method) const;

  // Replaces the offset engine by a fresh one and resets precision and label.
  void Init();

  // Adds the paths to the boolean engine: as clip paths when polyType is not
  // 0, else as subject paths. Throws, adding nothing, when the paths are out
  // of range; the library throws for an open clip path.
  void AddPaths(const ShapePaths& input, uint32_t polyType, bool closed);
  // Cleans, then simplifies the paths as asked (each library call trapped
  // on its own) and adds them to the offset engine, printing what it adds.
  void AddPathsToOffset(ShapePaths input, const OffsetInput& how);

  // The boolean operation on every path added since the last Clear, into
  // `solution` or `polyTree`; the library's answer.
  bool ExecuteClipper(uint32_t clipCode, uint32_t subjectFillCode, uint32_t clipFillCode, bool toPaths);
  // Why the offset engine's paths cannot be offset by delta, or null: delta
  // is not finite or the result could pass 32-bit coordinates (offsetRefusal).
  const char* OffsetRefusal(double delta) const;
  // Offsets the offset engine's paths by a delta that OffsetRefusal accepts
  // into `polyTree`, a round join or end adding a bounded number of points
  // (boundedArcTolerance); a library exception or a trapped fault is printed
  // and swallowed.
  void ExecuteClipperOffset(double delta);
  // Cleans every path of `solution` in place.
  void CleanSolution(double distance);
  // Empties `polyTree`, `solution` and the boolean engine.
  void Clear();

  float Precision() const { return precision_; }
  const ClipperLib::Paths& Solution() const { return solution_; }
  const ClipperLib::PolyTree& Tree() const { return polyTree_; }

 private:
  ClipperLib::PolyTree polyTree_;
  ClipperLib::Paths solution_;
  ClipperLib::Clipper clipper_;
  std::unique_ptr<ClipperLib::ClipperOffset> clipperOffset_;
  // What the offset engine holds: how far its paths reach from the origin,
  // and whether they all end as closed polygons.
  ClipperLib::cInt offsetExtent_ = 0;
  bool offsetOnlyClosedPolygons_ = true;
  float precision_ = 1.0f;
  std::string label_ = "coucou";
};

}  // namespace flatkit
