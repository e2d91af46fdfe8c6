// What a slice makes of its contours for a filament printer: per top a
// cleaned copy, perimeter shells and the fill boundary, and one clip outline
// grown around all tops. Offsetting runs on the clipping library's 64-bit
// integer coordinates (model units × 100000, truncated toward zero).
#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "frame/except.h"
#include "frame/log.h"
#include "parallel/ChunkRunner.h"
#include "slicing/SliceZ.h"

namespace flatkit {

namespace {

// Cleaning distance before offsetting, in scaled units (0.0025 model units).
constexpr double kPostCleanDistance = 250.0;
constexpr double kPostMiterLimit = 2.0;
constexpr double kPostArcTolerance = 0.25;

void PostLogNotImplemented(const char* step, int number) {
  if (Console::logEnabled) Console::log("not implemented : ", step, " ", number);
}

ClipperLib::Path PostOutlineToClipper(const SlicerPolygon& polygon) {
  ClipperLib::Path path;
  path.reserve(polygon.points.size());
  for (const auto& point : polygon.points) {
    path.emplace_back(static_cast<ClipperLib::cInt>(point->x * kSlicerScale),
                      static_cast<ClipperLib::cInt>(point->y * kSlicerScale));
  }
  return path;
}

// The outline, then the holes and their holes, recursively.
void PostToClipper(const SlicerPolygon& polygon, ClipperLib::Paths& paths) {
  paths.push_back(PostOutlineToClipper(polygon));
  for (const auto& hole : polygon.inner) PostToClipper(*hole, paths);
}

std::shared_ptr<SlicerPolygon> PostFromClipperPath(const ClipperLib::Path& path, double z) {
  auto polygon = std::make_shared<SlicerPolygon>();
  polygon->points.reserve(path.size());
  for (const auto& point : path) {
    polygon->points.push_back(std::make_shared<SlicerPoint>(static_cast<double>(point.X) / kSlicerScale,
                                                            static_cast<double>(point.Y) / kSlicerScale, z));
  }
  return polygon;
}

// The outline cleaned at `distance` scaled units, with the polygon's height;
// empty when nothing is left.
std::shared_ptr<SlicerPolygon> PostCleanOutline(const SlicerPolygon& polygon, double distance) {
  ClipperLib::Path cleaned;
  ClipperLib::CleanPolygon(PostOutlineToClipper(polygon), cleaned, distance);
  if (cleaned.empty()) return nullptr;
  auto result = PostFromClipperPath(cleaned, polygon.GetZ(0));
  result->open = polygon.open;
  return result;
}

// A copy of the top cleaned with its holes (holes cleaned to nothing are
// dropped); empty when the outline cleans to nothing.
std::shared_ptr<SlicerPolygon> PostCleanTop(const SlicerPolygon& top, double distance) {
  auto cleaned = PostCleanOutline(top, distance);
  if (!cleaned) return nullptr;
  cleaned->parent = top.parent;
  for (const auto& hole : top.inner) {
    if (auto cleanedHole = PostCleanOutline(*hole, distance)) {
      cleanedHole->depth = 0;
      cleaned->AddInner(cleanedHole);
    }
  }
  return cleaned;
}

// One offset step of every polygon of `work` by `delta` scaled units.
SlicerPolygons PostOffsetStep(const SlicerPolygons& work, double delta, const PolygonsOffsetOptions& options) {
  ClipperLib::ClipperOffset offset(kPostMiterLimit, kPostArcTolerance);
  for (const auto& polygon : work) {
    ClipperLib::Paths paths;
    PostToClipper(*polygon, paths);
    if (options.clean) ClipperLib::CleanPolygons(paths, kPostCleanDistance);
    offset.AddPaths(paths, static_cast<ClipperLib::JoinType>(options.joinType),
                    static_cast<ClipperLib::EndType>(options.endType));
  }
  ClipperLib::PolyTree tree;
  offset.Execute(tree, delta);
  SlicerPolygons result;
  fromClipperTree(result, tree.Childs, options.z);
  return result;
}

}  // namespace

void alignWindings(const SlicerPolygons& list) {
  size_t total = 0;
  size_t clockwise = 0;
  for (const auto& polygon : list) {
    total += polygon->points.size();
    if (polygon->IsClockwise()) clockwise += polygon->points.size();
  }
  setWinding(list, clockwise > total / 2);
}

void setWinding(const SlicerPolygons& list, bool clockwise) {
  for (const auto& polygon : list) {
    if (polygon->IsClockwise() != clockwise) polygon->Reverse();
  }
}

void fromClipperTree(SlicerPolygons& out, const std::vector<ClipperLib::PolyNode*>& nodes, float z) {
  for (const ClipperLib::PolyNode* node : nodes) {
    auto polygon = PostFromClipperPath(node->Contour, z);
    out.push_back(polygon);
    for (const ClipperLib::PolyNode* hole : node->Childs) {
      polygon->AddInner(PostFromClipperPath(hole->Contour, z));
      fromClipperTree(out, hole->Childs, z);
    }
  }
}

bool PolygonsOffset(SlicerPolygons& out, const SlicerPolygons& input, std::vector<float> offsets,
                    PolygonsOffsetOptions& options) {
  if (offsets.empty()) return false;
  SlicerPolygons work;
  for (const auto& polygon : input) {
    if (!polygon->open) work.push_back(polygon);
  }
  SlicerPolygons first;
  for (bool firstStep = true;; firstStep = false) {
    alignWindings(work);
    for (const auto& polygon : work) setWinding(polygon->inner, !polygon->IsClockwise());
    // The last distance serves every further step.
    const float distance = offsets.front();
    if (offsets.size() >= 2) offsets.erase(offsets.begin());
    const float delta = distance * static_cast<float>(kSlicerScale);
    work = PostOffsetStep(work, static_cast<double>(delta), options);
    options.results.insert(options.results.end(), work.begin(), work.end());
    if (firstStep) first = work;
    if (options.callback) options.callback(work, options.count);
    // Steps after one that left nothing would leave nothing either.
    if (options.count <= 1 || work.empty()) break;
    --options.count;
  }
  out = options.returnAll ? options.results : first;
  return true;
}

float SliceZ::FirstLayerMultiplier() const {
  const auto layer =
      std::find_if(zIndexes.begin(), zIndexes.end(), [this](float height) { return static_cast<double>(height) == z; });
  return layer == zIndexes.begin() && layer != zIndexes.end() ? static_cast<float>(firstLayerLineMult) : 1.0f;
}

void SliceZ::SlicePostFDM() {
  Nest(tops, polygons);
  if (isSynth) {
    PostLogNotImplemented("SlicePostFDM", 1292);
    return;
  }
  const float multiplier = FirstLayerMultiplier();
  const float full = shellOffset * multiplier;
  const float half = 0.5f * full;
  const float fill = fillOffset * multiplier;

  // Tops share nothing, so the process's pool offsets them alongside.
  std::vector<std::shared_ptr<NuTop>> records(tops.size());
  ThreadExceptionCarrier failures;
  auto offsetTop = [&](unsigned k) {
    failures.run([&] {
      records[k] = std::make_shared<NuTop>();
      doTopShells(*records[k], tops[k], sliceShells, half, full, fill);
    });
  };
  parallel::forEachChunk(static_cast<unsigned>(tops.size()), offsetTop);
  failures.rethrowIfAny();

  if (clipOffset != 0.0f) {
    SlicerPolygons simples;
    for (const auto& record : records) {
      if (record->simple) simples.push_back(record->simple);
    }
    PolygonsOffsetOptions options;
    options.z = 0.0f;
    PolygonsOffset(clip, simples, {clipOffset}, options);
  }
  tops.clear();
  nuTops.insert(nuTops.end(), records.begin(), records.end());
}

void SliceZ::doTopShells(NuTop& nuTop, const std::shared_ptr<SlicerPolygon>& top, int32_t shells, float half,
                         float full, float fill) {
  nuTop.poly = top;
  nuTop.simple = PostCleanTop(*top, kPostCleanDistance);
  if (vaseMode) PostLogNotImplemented("doTopShells", 1124);
  // A top whose outline cleaned to nothing gets no shells, fill or last.
  if (!nuTop.simple) return;
  const float sliceZ = static_cast<float>(z);
  if (shells == 0) {
    nuTop.last = {nuTop.simple};
  } else if (half == 0.0f && shells == 1) {
    PostLogNotImplemented("doTopShells", 1137);
  } else {
    PolygonsOffsetOptions options;
    options.count = shells;
    options.z = sliceZ;
    options.callback = [&nuTop, shells](const SlicerPolygons& step, int32_t remaining) {
      nuTop.last = step;
      const uint32_t depth = static_cast<uint32_t>(shells - remaining);
      for (const auto& polygon : step) {
        polygon->depth = depth;
        for (const auto& hole : polygon->inner) hole->depth = depth;
      }
    };
    PolygonsOffset(nuTop.shells, {nuTop.simple}, {-half, -full}, options);
  }
  if (fill != 0.0f) {
    for (const auto& innermost : nuTop.last) {
      PolygonsOffsetOptions options;
      options.z = sliceZ;
      options.results = nuTop.fill_off;
      PolygonsOffset(nuTop.fill_off, {innermost}, {-fill}, options);
    }
  }
}

}  // namespace flatkit
