// The slice model of a filament print job: widgets, each a stack of slices,
// each slice a list of top-level contours. Everything is held by shared
// pointer so that widgets, slices, tops and polygons may be shared.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "math/Point2D.h"
#include "math/TPolygon.h"

namespace Tarvo3D::Algorithms::Printing::KM {

using Polygon = Libraries::Math::TPolygon<Libraries::Math::Point2D>;
using PolygonPtr = std::shared_ptr<Polygon>;

// One top-level contour of a slice.
struct NuTop {
  // The contour's outline; empty for a top read without one.
  PolygonPtr poly;
  // Polygons drawn in grey beside the outline by the layer drawing; nothing
  // in the prepare step fills them.
  std::vector<PolygonPtr> polys;
};

class Slice {
 public:
  const std::vector<std::shared_ptr<NuTop>>& GetNuTops() const { return nuTops_; }
  const std::vector<PolygonPtr>& GetClip() const { return clip_; }
  double GetZ() const { return z_; }
  void SetZ(double z) { z_ = z; }
  // Shares `top` with the caller.
  void AppendNuTop(const std::shared_ptr<NuTop>& top) { nuTops_.push_back(top); }

  // Appends the SVG drawing of the slice to `out`: every top's outline in
  // black and its other polygons in grey, scaled into the square from 10 to
  // 970 with y pointing down. Tops without an outline, polygons without
  // points and points that are not numbers within the 32-bit float range
  // are left out.
  void ConvertToSvg(std::ostream& out) const;
  // Writes the drawing to the file at `path` (created or truncated); a file
  // that cannot be opened is silently not written.
  void Export(const std::string& path) const;

 private:
  std::vector<std::shared_ptr<NuTop>> nuTops_;
  // Clip outlines; nothing in the system fills them yet.
  std::vector<PolygonPtr> clip_;
  double z_ = 0;
};

}  // namespace Tarvo3D::Algorithms::Printing::KM

struct KMWidget {
  std::vector<std::shared_ptr<Tarvo3D::Algorithms::Printing::KM::Slice>> slices;
};
