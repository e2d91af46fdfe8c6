/*
 * Builds the failure objects of the synchronous operations, and reads the colour buffer and paint
 * masks that the painting operations share.
 */
#include "painting/SynchronousOperation.h"

#include <string>

#include "addon/CallArguments.h"

namespace volcore {

Napi::Object SynchronousOperation::Failure(Napi::Env env) const {
  Napi::Object result = Napi::Object::New(env);
  result.Set("success", false);
  result.Set("error", failureText);
  return result;
}

Napi::Object SynchronousOperation::Failure(Napi::Env env, const std::string& reason) const {
  std::string text = failureText;
  // Adds a space only when missing: "SetColors errror " stays as it is and becomes "SetColors
  // errror : <reason>".
  if (!text.ends_with(' ')) text += ' ';
  Napi::Object result = Failure(env);
  result.Set("error", text + ": " + reason);
  return result;
}

ColorBuffer ReadColorBuffer(const Napi::Value& value) {
  Napi::ArrayBuffer buffer = value.As<Napi::ArrayBuffer>();
  // Borrows the data pointer without copying. ByteLength is the length that RequireBytesFor
  // compares with the vertex count.
  return {static_cast<uint8_t*>(buffer.Data()), buffer.ByteLength()};
}

std::optional<ColorPaint> ReadColorPaint(const Napi::Value& keep, const Napi::Value& value) {
  const std::optional<uint32_t> keepMask = Whole32(keep), valueMask = Whole32(value);
  // If either mask fails, no paint is returned and the caller answers with its plain failure.
  if (!keepMask || !valueMask) return std::nullopt;
  return ColorPaint::FromMasks(*keepMask, *valueMask);
}

}  // namespace volcore
