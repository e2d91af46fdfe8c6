// Polygon trees of the clipping library as JS objects: each node an object
// {m_polygonBuffer, IsOpen, m_Childs} whose contour is a Node buffer of
// 32-bit x, y pairs (low 32 bits of each coordinate), the tree an object
// {m_AllPolysBuffer, m_Childs, IsOpen}. Everything is copied, so the tree
// may be cleared at once afterwards.
#pragma once

#include <napi.h>

#include <clipper.hpp>

namespace flatkit {

Napi::Buffer<uint8_t> ExportPolyContour(const ClipperLib::Path& path, Napi::Env env);
Napi::Object ExportPolyNode(const ClipperLib::PolyNode& node, Napi::Env env);
Napi::Object ExportPolyTree(const ClipperLib::PolyTree& tree, Napi::Env env);

}  // namespace flatkit
