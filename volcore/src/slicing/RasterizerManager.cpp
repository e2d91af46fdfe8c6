#include "slicing/RasterizerManager.h"

#include <agg_pixfmt_gray.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_p.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "slicing/CmdVertexPath.h"

namespace volcore::Tarvo3D::Algorithms::Rasterizer {

namespace {

using PixelFormat = agg::pixfmt_alpha_blend_gray<agg::blender_gray<agg::gray8>, agg::rendering_buffer>;
using Polygon = RasterizerManager::Polygon;

constexpr int kMoveTo = agg::path_cmd_move_to;
constexpr int kLineTo = agg::path_cmd_line_to;

// The clipper computes edge crossings from coordinates, which must be finite:
// an infinite one is drawn at the largest float, as far as the cut's floats
// reach.
double finite(double v) {
  constexpr double kFar = std::numeric_limits<float>::max();
  return std::fmax(-kFar, std::fmin(kFar, v));
}

// Every outline of the polygon tree, depth first: each ring starts with a
// move-to, which also closes the ring before it. A point with a coordinate
// that is not a number is left out.
void appendCommands(const Polygon& polygon, std::vector<CmdVertex>& commands, size_t& next) {
  bool first = true;
  for (const auto& point : polygon.outline) {
    if (std::isnan(point.x()) || std::isnan(point.y())) continue;
    commands[next++] = CmdVertex{first ? kMoveTo : kLineTo, finite(point.x()), finite(point.y())};
    first = false;
  }
  for (const auto& inner : polygon.inners) appendCommands(*inner, commands, next);
}

// Sized up front; the entries left over stay stop commands and end the path.
std::vector<CmdVertex> pathCommands(const Polygon& polygon) {
  size_t size = polygon.outline.size() + polygon.inners.size() + 1;
  for (const auto& inner : polygon.inners) size += inner->GetNPoints(true) + inner->GetNInners(false);
  std::vector<CmdVertex> commands(size, CmdVertex{agg::path_cmd_stop, 0.0, 0.0});
  size_t next = 0;
  appendCommands(polygon, commands, next);
  return commands;
}

}  // namespace

uint32_t RasterizerManager::Compute(uint8_t* pixels, uint32_t width, uint32_t height,
                                    const std::vector<std::shared_ptr<Polygon>>& polygons) {
  agg::rendering_buffer buffer(pixels, width, height, static_cast<int>(width));
  PixelFormat format(buffer);
  agg::renderer_base<PixelFormat> renderer(format);
  std::memset(pixels, 0, static_cast<size_t>(width) * height);

  // Clipped in double coordinates to a box one pixel wider than the image on
  // every side, before they turn into agg's 1/256-pixel integers: a polygon
  // reaching far outside the image neither overflows them nor runs past the
  // rasteriser's cell limit.
  agg::rasterizer_scanline_aa<agg::rasterizer_sl_clip_dbl> rasterizer;
  rasterizer.clip_box(-1.0, -1.0, width + 1.0, height + 1.0);
  agg::scanline_p8 scanline;
  const agg::gray8 solid(255, 255);
  for (const auto& polygon : polygons) {
    const std::vector<CmdVertex> commands = pathCommands(*polygon);
    CmdVertexPath path(commands.data(), commands.size());
    rasterizer.reset();
    rasterizer.add_path(path);
    agg::render_scanlines_aa_solid(rasterizer, scanline, renderer, solid);
  }
  return 1;
}

}  // namespace volcore::Tarvo3D::Algorithms::Rasterizer
