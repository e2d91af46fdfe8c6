/*
 * Turns a library polygon tree into nested JS objects, depth first. ExportPolyTree and
 * ExportPolyNode hand their children to exportTreeChildren, which calls ExportPolyNode on each
 * child. Each contour is packed by ContourWords and copied into a new Node buffer.
 */
#include "PolyTreeExport.h"

#include <vector>

#include "PolyTrees.h"

namespace flatkit {

namespace {

Napi::Array exportTreeChildren(const ClipperLib::PolyNode& node, Napi::Env env) {
  // Sized to the child count up front, so child i lands at index i and the library's child order
  // is kept.
  Napi::Array children = Napi::Array::New(env, node.Childs.size());
  for (size_t i = 0; i < node.Childs.size(); ++i)
    children.Set(static_cast<uint32_t>(i), ExportPolyNode(*node.Childs[i], env));
  return children;
}

// IsOpen is sent as the number 1 or 0, not as a JS boolean.
int treeOpenFlag(const ClipperLib::PolyNode& node) { return node.IsOpen() ? 1 : 0; }

}  // namespace

Napi::Buffer<uint8_t> ExportPolyContour(const ClipperLib::Path& path, Napi::Env env) {
  const std::vector<int32_t> words = ContourWords(path);
  // Four bytes per word: a 3-point path gives 6 words, which is 24 bytes. Copy gives the buffer
  // its own bytes, because `words` is freed on return.
  return Napi::Buffer<uint8_t>::Copy(env, reinterpret_cast<const uint8_t*>(words.data()),
                                     words.size() * sizeof(int32_t));
}

Napi::Object ExportPolyNode(const ClipperLib::PolyNode& node, Napi::Env env) {
  Napi::Object object = Napi::Object::New(env);
  object.Set("m_polygonBuffer", ExportPolyContour(node.Contour, env));
  object.Set("IsOpen", treeOpenFlag(node));
  object.Set("m_Childs", exportTreeChildren(node, env));
  return object;
}

Napi::Object ExportPolyTree(const ClipperLib::PolyTree& tree, Napi::Env env) {
  Napi::Array children = exportTreeChildren(tree, env);
  Napi::Buffer<uint8_t> contour = ExportPolyContour(tree.Contour, env);
  Napi::Object object = Napi::Object::New(env);
  object.Set("m_AllPolysBuffer", contour);
  object.Set("m_Childs", children);
  object.Set("IsOpen", treeOpenFlag(tree));
  return object;
}

}  // namespace flatkit
