#include "slicing/KMSlice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <sstream>

#include "math/BoundingBox.h"

namespace Tarvo3D::Algorithms::Printing::KM {

namespace {

using Libraries::Math::BoundingBox;

// A point the drawing can place: both coordinates are numbers within the
// range of the 32-bit frame (NaN and points beyond it are left out, so that
// every number written is finite).
bool svgDrawable(const Libraries::Math::Point2D& point) {
  return std::isfinite(static_cast<float>(point.x())) && std::isfinite(static_cast<float>(point.y()));
}

// The polygon without the points the drawing cannot place.
PolygonPtr svgDrawablePart(const PolygonPtr& polygon) {
  if (std::all_of(polygon->outline.begin(), polygon->outline.end(), svgDrawable)) return polygon;
  auto part = std::make_shared<Polygon>();
  std::copy_if(polygon->outline.begin(), polygon->outline.end(), std::back_inserter(part->outline), svgDrawable);
  return part;
}

// The polygons of a top that the drawing shows, with their colours.
template <class Draw>
void forEachDrawnPolygon(const NuTop& top, Draw&& draw) {
  if (!top.poly) return;
  const auto drawPart = [&draw](const PolygonPtr& polygon, const char* colour) {
    if (!polygon) return;
    const PolygonPtr part = svgDrawablePart(polygon);
    if (!part->outline.empty()) draw(part, colour);
  };
  drawPart(top.poly, "black");
  for (const PolygonPtr& polygon : top.polys) drawPart(polygon, "gray");
}

BoundingBox svgFrameOf(const std::vector<std::shared_ptr<NuTop>>& tops) {
  BoundingBox frame;
  for (const auto& top : tops) {
    forEachDrawnPolygon(*top, [&frame](const PolygonPtr& polygon, const char*) {
      BoundingBox box;
      for (const auto& point : polygon->outline) {
        box.AddPoint(static_cast<float>(point.x()), static_cast<float>(point.y()), 0);
      }
      frame.AddBoundingBox(box);
    });
  }
  return frame;
}

// Maps [low, high] onto [10, 970]; an axis without extent maps to 10.
double svgScale(double value, double low, double high) {
  return high > low ? (value - low) * 960 / (high - low) + 10 : 10;
}

}  // namespace

void Slice::ConvertToSvg(std::ostream& out) const {
  float min[3], max[3];
  svgFrameOf(nuTops_).GetMinMax(min, max);
  const double minX = min[0], maxX = max[0], minY = min[1], maxY = max[1];
  const std::function<void(double&, double&)> transform = [=](double& x, double& y) {
    x = svgScale(x, minX, maxX);
    y = 980 - svgScale(y, minY, maxY);
  };
  out << "<svg width = \"985.166px\" height = \"985.166px\" viewBox = \"29.25 - 183.153 985.166 985.166\""
         " xmlns = \"http://www.w3.org/2000/svg\">\n<g>\n";
  for (const auto& top : nuTops_) {
    forEachDrawnPolygon(*top, [&](const PolygonPtr& polygon, const char* colour) {
      std::ostringstream lines;
      Polygon::ConvertToSvgPolyline(lines, polygon, transform, colour);
      out << lines.str();
    });
  }
  out << "</g>\n</svg>\n";
}

void Slice::Export(const std::string& path) const {
  std::ostringstream text;
  ConvertToSvg(text);
  FILE* file = std::fopen(path.c_str(), "w");
  if (!file) return;
  const std::string svg = text.str();
  std::fwrite(svg.data(), 1, svg.size(), file);
  std::fclose(file);
}

}  // namespace Tarvo3D::Algorithms::Printing::KM
