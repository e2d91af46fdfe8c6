/*
 * Moves matrices, vectors and 2D point lists between JS and native code. Byte sources are read
 * through a FloatView: a start pointer and a float count taken from the buffer info, then copied
 * byte-wise into the target. Object sources are read element by element or key by key, and written
 * arrays all go through newFloat32Array.
 */
#include "js/NAPIDataTransfer.h"

#include <cstring>

namespace volcore {

// When the buffer info fails, NAPI_THROW_IF_FAILED throws the pending JS error. The count rounds
// down, so 66 bytes read as 16 floats and the last 2 bytes are ignored.
NAPIDataTransfer::FloatView NAPIDataTransfer::floatViewOf(Napi::Env env, const Napi::Value& array) {
  void* data = nullptr;
  size_t byteLength = 0;
  NAPI_THROW_IF_FAILED(env, napi_get_buffer_info(env, array, &data, &byteLength), {});
  return {static_cast<const unsigned char*>(data), byteLength / sizeof(float)};
}

void NAPIDataTransfer::copyFloats(const FloatView& view, void* target) {
  // The view may start at any byte offset: copy rather than read in place.
  if (view.count > 0) std::memcpy(target, view.bytes, view.count * sizeof(float));
}

// Each call makes its own ArrayBuffer and copies into it. A count of 0 gives an empty array and
// skips the copy.
Napi::Float32Array NAPIDataTransfer::newFloat32Array(Napi::Env env, const float* values, size_t count) {
  Napi::ArrayBuffer buffer = Napi::ArrayBuffer::New(env, count * sizeof(float));
  if (count > 0) std::memcpy(buffer.Data(), values, count * sizeof(float));
  return Napi::Float32Array::New(env, count, buffer, 0);
}

NAPIDataTransfer::Matrix NAPIDataTransfer::readMatrix(Napi::Env env, const Napi::Value& array) {
  const FloatView view = floatViewOf(env, array);
  // Because the count rounds down, 64 to 67 bytes pass this check; 60 bytes (15 floats) throw.
  if (view.count != 16) throw Napi::Error::New(env, "The matrix must be a Float32Array of 16 floats !");
  Matrix matrix;
  copyFloats(view, matrix.data());
  return matrix;
}

Napi::Float32Array NAPIDataTransfer::writeMatrix(Napi::Env env, const Matrix& matrix) {
  return newFloat32Array(env, matrix.data(), 16);
}

// Element k goes to linear index k of the target, in the target's own storage order. Each double
// is rounded to the nearest float.
void NAPIDataTransfer::readElements(const Napi::Object& matrix, bool coerce, MMat4fBase& target) {
  for (uint32_t k = 0; k < 16; ++k) {
    const Napi::Value element = matrix.Get(k);
    const Napi::Number number = coerce ? element.ToNumber() : element.As<Napi::Number>();
    target[static_cast<int>(k)] = static_cast<float>(number.DoubleValue());
  }
}

MOrthoMat4f NAPIDataTransfer::readPlacement(const Napi::Object& matrix) {
  MOrthoMat4f result;
  readElements(matrix, false, result);
  return result;
}

MMat4f NAPIDataTransfer::readTransform(const Napi::Object& matrix) {
  MMat4f result;
  readElements(matrix, false, result);
  return result;
}

MMat4f NAPIDataTransfer::coerceTransform(const Napi::Object& matrix) {
  MMat4f result;
  readElements(matrix, true, result);
  return result;
}

// All three keys are read before the vector is built. A missing key yields undefined, which fails
// in DoubleValue like any other non-number.
MVec3f NAPIDataTransfer::readVector(Napi::Env env, const Napi::Value& object) {
  const Napi::Object source(env, object);
  const float x = static_cast<float>(source.Get("x").As<Napi::Number>().DoubleValue());
  const float y = static_cast<float>(source.Get("y").As<Napi::Number>().DoubleValue());
  const float z = static_cast<float>(source.Get("z").As<Napi::Number>().DoubleValue());
  return {x, y, z};
}

Napi::Float32Array NAPIDataTransfer::writeVector(Napi::Env env, float x, float y, float z) {
  const float values[3] = {x, y, z};
  return newFloat32Array(env, values, 3);
}

Napi::Float32Array NAPIDataTransfer::writeVector(Napi::Env env, float x, float y, float z, float w) {
  const float values[4] = {x, y, z, w};
  return newFloat32Array(env, values, 4);
}

// 24 bytes give 6 floats, so 3 points; 20 bytes give 5 floats and throw. The static_assert is what
// lets one byte copy fill the x, y pairs.
std::vector<MVec2f> NAPIDataTransfer::read2DPoints(Napi::Env env, const Napi::Value& array) {
  const FloatView view = floatViewOf(env, array);
  if (view.count % 2 != 0) throw Napi::Error::New(env, "The number of element in array must be pair !");
  std::vector<MVec2f> points(view.count / 2);
  static_assert(sizeof(MVec2f) == 2 * sizeof(float), "MVec2f is an x, y pair of floats");
  copyFloats(view, points.data());
  return points;
}

// The points are flattened to x0, y0, x1, y1, and so on, so 3 points become a Float32Array of 6.
Napi::Float32Array NAPIDataTransfer::write2DPoints(Napi::Env env, const std::vector<MVec2f>& points) {
  std::vector<float> floats;
  floats.reserve(points.size() * 2);
  for (const MVec2f& point : points) {
    floats.push_back(point.x);
    floats.push_back(point.y);
  }
  return newFloat32Array(env, floats.data(), floats.size());
}

}  // namespace volcore
