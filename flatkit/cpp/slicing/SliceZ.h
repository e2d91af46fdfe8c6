// The Z slicer: the contours of a triangle soup at one height, nested into
// outer contours with their holes (tops), and for each top a cleaned copy,
// perimeter shells, the fill boundary inside the innermost shell, plus a clip
// outline grown around the whole slice. Plain C++ over the clipping library;
// one SliceZ computes one height.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "slicing/SliceArena.h"
#include "slicing/SliceGapsNesting.h"
#include "slicing/SlicerGeometry.h"

namespace ClipperLib {
class PolyNode;
}

namespace flatkit {

// The largest soup a slice reads, in floats, the most shells it makes, and
// the largest offset distance (model units, first-layer multiplier applied):
// offset points must stay well inside the clipping library's range.
inline constexpr int64_t kSliceMaxFloatCount = INT32_MAX;
inline constexpr int32_t kSliceMaxShells = 1000;
inline constexpr double kSliceMaxOffset = 1e13;

// Settings of one offset run (every step of it offsets all its polygons at once).
struct PolygonsOffsetOptions {
  int32_t count = 1;  // steps still to run
  bool clean = true;
  int32_t joinType = 2;  // mitre
  int32_t endType = 0;   // closed polygon
  float z = 0.0f;        // z of every result point
  bool returnAll = true;
  // Called after each step with its results and the `count` of that step.
  std::function<void(const SlicerPolygons&, int32_t)> callback;
  SlicerPolygons results;
};

// Offsets the closed polygons of `input` (holes wound against their outline)
// by the first entry of `offsets` (model units, negative inwards), then each
// further step offsets the previous step's results by the next entry, the
// last entry serving every remaining step; stops early once a step leaves
// nothing. `out` receives the results of all steps (returnAll) or of the
// first. False, and `out` untouched, when `offsets` is empty.
bool PolygonsOffset(SlicerPolygons& out, const SlicerPolygons& input, std::vector<float> offsets,
                    PolygonsOffsetOptions& options);

// Winds every polygon as the majority (weighted by point count) does.
void alignWindings(const SlicerPolygons& list);
// Reverses the polygons whose winding differs from `clockwise`.
void setWinding(const SlicerPolygons& list, bool clockwise);

// Polygons of a clipping tree level: each node's contour with its children as
// holes; the children's children are polygons of their own, and so on down.
void fromClipperTree(SlicerPolygons& out, const std::vector<ClipperLib::PolyNode*>& nodes, float z);

class SliceZ {
 public:
  SliceZ() = default;
  // Its points and segments live in its arena, so a slice moves but is
  // neither copied nor assigned.
  SliceZ(SliceZ&&) = default;
  SliceZ(const SliceZ&) = delete;
  SliceZ& operator=(const SliceZ&) = delete;
  SliceZ& operator=(SliceZ&&) = delete;

  // What a slice makes of one top.
  struct NuTop {
    std::shared_ptr<SlicerPolygon> poly;
    std::shared_ptr<SlicerPolygon> simple;  // empty when the cleaned outline vanished
    SlicerPolygons shells;
    SlicerPolygons fill_off;
    SlicerPolygons fill_lines;  // always empty
    SlicerPolygons last;
  };

  // Options; those without effect on the result are kept as read.
  bool useAssembly = false;
  bool debug = false;
  bool xray = false;
  float zMin = 0.0f;
  float zMax = 10.0f;
  bool union_ = false;  // the option "union"
  std::vector<float> zIndexes;
  float shellOffset = 0.4f;
  float fillOffset = 0.26f;
  float clipOffset = 0.5f;
  float lineWidth = 0.4f;
  bool vaseMode = false;
  bool isSynth = false;
  float sliceHeight = 0.2f;
  int32_t sliceShells = 2;
  int32_t firstLayerLineMult = 1;

  // Slices `count` floats (nine per triangle; a trailing partial triangle is
  // ignored) at z. Throws std::length_error for more than 2^31 − 1 floats or
  // more than 1000 shells, std::domain_error for a shell, fill or clip offset
  // that is not finite or beyond kSliceMaxOffset; the clipping library's
  // exceptions pass through.
  bool Compute(const float* values, int64_t count, float z);

  const std::vector<std::shared_ptr<NuTop>>& GetNuTops() const { return nuTops; }
  const SlicerPolygons& GetClip() const { return clip; }
  double GetZ() const { return z; }

  // Stages of Compute, public for tests.
  // The segment between the welded twins of a and b.
  std::shared_ptr<SlicerLine> MakeZLine(const Point& a, const Point& b, bool inPlane);
  // The point cached under the key of `point`; the first point stored under
  // a key keeps its coordinates for the whole slice.
  std::shared_ptr<SlicerPoint> GetCachedPoint(const Point& point);
  // The segment of one triangle (nine floats), oriented by its face.
  void AddTriangleLines(const float* triangle);
  void RemoveDuplicateLines();
  void SliceConnect();
  void SlicePostFDM();

  double z = 0.0;

 private:
  // The points and segments of the slice and the point cache's entries take
  // their memory here, by a pointer bump, and give it back all at once when
  // the slice goes: none of them may outlive the slice.
  std::unique_ptr<std::pmr::monotonic_buffer_resource> arena_ =
      std::make_unique<std::pmr::monotonic_buffer_resource>(SliceArenaBlocks());

 public:
  // Keyed by each cached point's own key.
  std::pmr::unordered_map<const SlicerKey*, std::shared_ptr<SlicerPoint>, SlicerKeyHash, SlicerKeyEqual> pointCache{
      arena_.get()};
  std::vector<std::shared_ptr<SlicerLine>> lines;
  SlicerPolygons polygons;
  SlicerPolygons tops;
  std::vector<std::shared_ptr<NuTop>> nuTops;
  SlicerPolygons clip;

 private:
  void AddOrientedLine(std::shared_ptr<SlicerLine> line, const float* triangle);
  void FindNextPath(const std::shared_ptr<SlicerPoint>& from, SlicerChain& chain);
  void doTopShells(NuTop& nuTop, const std::shared_ptr<SlicerPolygon>& top, int32_t shells, float half, float full,
                   float fill);
  float FirstLayerMultiplier() const;
  template <class T, class... Args>
  std::shared_ptr<T> NewInArena(Args&&... args) {
    return std::allocate_shared<T>(std::pmr::polymorphic_allocator<T>(arena_.get()), std::forward<Args>(args)...);
  }
};

}  // namespace flatkit
