#include "painting/SynchronousOperation.h"

namespace volcore {

Napi::Object SynchronousOperation::Failure(Napi::Env env) const {
  Napi::Object result = Napi::Object::New(env);
  result.Set("success", false);
  result.Set("error", failureText);
  return result;
}

ColorBuffer ReadColorBuffer(const Napi::Value& value) {
  Napi::ArrayBuffer buffer = value.As<Napi::ArrayBuffer>();
  return {static_cast<uint8_t*>(buffer.Data()), buffer.ByteLength()};
}

ColorPaint ReadColorPaint(const Napi::Value& keep, const Napi::Value& value) {
  return ColorPaint::FromMasks(keep.As<Napi::Number>().Uint32Value(), value.As<Napi::Number>().Uint32Value());
}

}  // namespace volcore
