/*
 * Renders one group's mask on a pool thread, then turns the kept mask into the five callback
 * values on the JS thread.
 */
#include "common/js/GroupMaskRendering.h"

#include "common/js/ResultFields.h"

namespace bitmap {

void GroupMaskRendering::render() { mask_ = renderGroupMask(*pixels_, box_, group_, marker_); }

std::vector<napi_value> GroupMaskRendering::arguments(Napi::Env env) const {
  return {copyToBuffer(env, mask_.mask), Napi::Number::New(env, mask_.width), Napi::Number::New(env, mask_.height),
          Napi::Number::New(env, mask_.centreColumn), Napi::Number::New(env, mask_.centreRow)};
}

}  // namespace bitmap
