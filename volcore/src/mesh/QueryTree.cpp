/*
 * Keeps the Mesh's query tree under jobStateMutex. QueryTreeOf reuses the stored tree when
 * built_from(V, F) holds and otherwise builds and stores one; StoredQueryTreeOf only looks;
 * RebuildQueryTree always builds. Each path locks before it tests or replaces mesh.queryTree, so
 * another job cannot come between a check and the build that follows it.
 */
#include "mesh/QueryTree.h"

#include "frame/log.h"

namespace volcore {

namespace {

// The caller holds the Mesh's tree mutex.
std::shared_ptr<const kernels::AABB> buildAndStore(Mesh& mesh, const kernels::VerticesRef& V,
                                                   const kernels::FacesRef& F,
                                                   const kernels::AABB::SplitHook& onSplit) {
  auto tree = std::make_shared<kernels::AABB>();
  // init runs before the store. If it throws, mesh.queryTree still holds the previous tree.
  tree->init(V, F, onSplit);
  mesh.queryTree = tree;
  return tree;
}

}  // namespace

std::shared_ptr<const kernels::AABB> QueryTreeOf(Mesh& mesh, const kernels::VerticesRef& V,
                                                 const kernels::FacesRef& F) {
  std::lock_guard<std::mutex> lock(mesh.jobStateMutex);
  // A tree built from other buffers (a repaired mesh, say) would index faces
  // of another array: build it again for these.
  if (mesh.queryTree && mesh.queryTree->built_from(V, F)) return mesh.queryTree;
  // The log line and the timing appear only when a build actually happens.
  Console::log("Evaluate the aabb");
  Console::time("aabb");
  // An empty split hook is passed here, whereas RebuildQueryTree passes its caller's hook.
  auto tree = buildAndStore(mesh, V, F, {});
  Console::timeEnd("aabb", "ms");
  return tree;
}

std::shared_ptr<const kernels::AABB> StoredQueryTreeOf(Mesh& mesh, const kernels::VerticesRef& V,
                                                       const kernels::FacesRef& F) {
  std::lock_guard<std::mutex> lock(mesh.jobStateMutex);
  if (mesh.queryTree && mesh.queryTree->built_from(V, F)) return mesh.queryTree;
  return nullptr;
}

std::shared_ptr<const kernels::AABB> RebuildQueryTree(Mesh& mesh, const kernels::VerticesRef& V,
                                                      const kernels::FacesRef& F,
                                                      const kernels::AABB::SplitHook& onSplit) {
  std::lock_guard<std::mutex> lock(mesh.jobStateMutex);
  // The build happens even when the stored tree already matches (V, F).
  return buildAndStore(mesh, V, F, onSplit);
}

}  // namespace volcore
