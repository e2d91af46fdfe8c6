/*
 * Builds a blocker from two ArrayBuffers by copying their contents, so later changes to that JS
 * memory do not reach it.
 */
#include "hollowing/HollowBlockerFromJS.h"

namespace volcore {

std::unique_ptr<HollowBlocker> CreateHollowBlockerFromNAPIObjects(Mesh& mesh, Napi::ArrayBuffer positions,
                                                                  Napi::ArrayBuffer indices,
                                                                  const Eigen::Vector3f& scale) {
  auto blocker = std::make_unique<HollowBlocker>();
  const auto* positionData = static_cast<const float*>(positions.Data());
  // A byte length of 10 gives 2 floats; the leftover bytes are ignored.
  const uint64_t floatCount = positions.ByteLength() / sizeof(float);
  const auto* indexData = static_cast<const int32_t*>(indices.Data());
  const uint64_t intCount = indices.ByteLength() / sizeof(int32_t);
  blocker->CopyMesh(positionData, floatCount, indexData, intCount);
  blocker->view.mesh = &mesh;
  blocker->scale = scale;
  return blocker;
}

}  // namespace volcore
