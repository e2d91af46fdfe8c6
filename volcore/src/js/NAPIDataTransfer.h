// Conversions between JS values and small native records: 4x4 float
// matrices, placements, 3D vectors and lists of 2D points. Everything is
// copied; every array written to JS is a new Float32Array on an ArrayBuffer
// of its own. Failures throw a JS error (Napi::Error).
#pragma once

#include <napi.h>

#include <Eigen/Core>

#include <vector>

#include "T3D/MMat4f.h"
#include "T3D/MOrthoMat4f.h"
#include "T3D/MVec2f.h"
#include "T3D/TVec3.h"

namespace volcore {

class NAPIDataTransfer {
 public:
  // Element (r, c) is float 4r + c of the JS array.
  using Matrix = Eigen::Matrix<float, 4, 4, Eigen::RowMajor>;

  // `array` is any typed array, DataView or Node Buffer; its bytes are read
  // as floats. Throws unless it holds exactly 16 of them.
  static Matrix readMatrix(Napi::Env env, const Napi::Value& array);
  static Napi::Float32Array writeMatrix(Napi::Env env, const Matrix& matrix);

  // Elements 0 to 15 of any array-like object (column-major), each a number
  // narrowed to a float: the placement of a model, or a projective transform.
  // An element that is not a number throws.
  static MOrthoMat4f readPlacement(const Napi::Object& matrix);
  static MMat4f readTransform(const Napi::Object& matrix);
  // The same with each element coerced by ToNumber: a numeric string counts,
  // a missing element or any other string is NaN.
  static MMat4f coerceTransform(const Napi::Object& matrix);

  // The numbers x, y and z of a JS object, narrowed to floats.
  static MVec3f readVector(Napi::Env env, const Napi::Value& object);
  static Napi::Float32Array writeVector(Napi::Env env, float x, float y, float z);
  static Napi::Float32Array writeVector(Napi::Env env, float x, float y, float z, float w);

  // x, y pairs; throws when the number of floats is odd.
  static std::vector<MVec2f> read2DPoints(Napi::Env env, const Napi::Value& array);
  static Napi::Float32Array write2DPoints(Napi::Env env, const std::vector<MVec2f>& points);

 private:
  struct FloatView {
    const unsigned char* bytes;
    size_t count;
  };
  static void readElements(const Napi::Object& matrix, bool coerce, MMat4fBase& target);
  static FloatView floatViewOf(Napi::Env env, const Napi::Value& array);
  static void copyFloats(const FloatView& view, void* target);
  static Napi::Float32Array newFloat32Array(Napi::Env env, const float* values, size_t count);
};

}  // namespace volcore
