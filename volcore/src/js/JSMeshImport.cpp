#include "js/JSMeshImport.h"

#include "mesh/IndicesInRange.h"

namespace volcore {

void Import(TempJSMesh* view, Napi::ArrayBuffer positions, Napi::ArrayBuffer indices) {
  float* positionData = static_cast<float*>(positions.Data());
  const uint64_t floatCount = positions.ByteLength() / sizeof(float);
  int32_t* indexData = static_cast<int32_t*>(indices.Data());
  const uint64_t intCount = indices.ByteLength() / sizeof(int32_t);
  view->positions = positionData;
  view->floatCount = floatCount;
  view->indices = indexData;
  view->intCount = intCount;
  view->indicesInRange = IndicesInRange(indexData, intCount, floatCount / 3);
}

std::unique_ptr<TempJSMesh> ImportCopy(Napi::ArrayBuffer positions, Napi::ArrayBuffer indices) {
  auto view = std::make_unique<TempJSMesh>();
  Import(view.get(), positions, indices);
  view->OwnCopies();
  return view;
}

}  // namespace volcore
