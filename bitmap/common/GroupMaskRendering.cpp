/*
 * Renders a group's mask on a pool thread, then hands it to JS as callback arguments.
 */
#include "GroupMaskRendering.h"

#include "BufferCopy.h"

namespace bitmap {

void GroupMaskRendering::render() { mask_ = renderGroupMask(*pixels_, box_, group_, marker_); }

std::vector<napi_value> GroupMaskRendering::arguments(Napi::Env env) const {
  // Argument order is: mask Buffer, width, height, centre column, centre row.
  return {copyToBuffer(env, mask_.mask.data(), mask_.mask.size()),
          Napi::Number::New(env, mask_.width), Napi::Number::New(env, mask_.height),
          Napi::Number::New(env, mask_.centreColumn), Napi::Number::New(env, mask_.centreRow)};
}

}  // namespace bitmap
