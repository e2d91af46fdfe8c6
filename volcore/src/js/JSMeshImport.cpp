/*
 * Fills a TempJSMesh with raw pointers into buffer memory, plus element counts and the index range
 * check. The three entries differ only in where the bytes come from and whether the view then
 * takes copies of its own.
 */
#include "js/JSMeshImport.h"

#include "mesh/IndicesInRange.h"

namespace volcore {

namespace {

// Counts round down: 38 position bytes give 9 floats, so 3 vertices, and each index is checked
// against 3. The check runs over all intCount indices.
void pointView(TempJSMesh* view, void* positions, size_t positionBytes, void* indices, size_t indexBytes) {
  view->positions = static_cast<float*>(positions);
  view->floatCount = positionBytes / sizeof(float);
  view->indices = static_cast<int32_t*>(indices);
  view->intCount = indexBytes / sizeof(int32_t);
  view->indicesInRange = IndicesInRange(view->indices, view->intCount, view->floatCount / 3);
}

}  // namespace

void Import(TempJSMesh* view, Napi::ArrayBuffer positions, Napi::ArrayBuffer indices) {
  pointView(view, positions.Data(), positions.ByteLength(), indices.Data(), indices.ByteLength());
}

void ImportHeld(TempJSMesh* view, const HeldBytes& positions, const HeldBytes& indices) {
  // The view's records are not const, but a view of held bytes is only read.
  pointView(view, const_cast<void*>(positions.Data()), positions.Size(), const_cast<void*>(indices.Data()),
            indices.Size());
}

// The index check is computed on the JS bytes before OwnCopies runs.
std::unique_ptr<TempJSMesh> ImportCopy(Napi::ArrayBuffer positions, Napi::ArrayBuffer indices) {
  auto view = std::make_unique<TempJSMesh>();
  Import(view.get(), positions, indices);
  view->OwnCopies();
  return view;
}

}  // namespace volcore
