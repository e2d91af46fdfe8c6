// The JS entries of the gyroid infill: one slice of the surface in unit
// coordinates, and the tiling and joining of such lines over a layer. Both
// answer at once on the JS thread; the algorithm's boolean answer picks the
// success or the failure object. A resolution, nx or ny that is not a whole
// number fitting 32 bits (NaN, 0.5, 2^32 + 1), or a line list longer than
// kMaxListLength, answers the failure object before anything runs; so does a
// height that is not a finite number, with the reason.
#include <napi.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "FlatkitEntries.h"
#include "OperationFrame.h"
#include "addon/CallArguments.h"
#include "slicing/InfillGyroid.h"

namespace flatkit {

namespace {

const SyncOperation gyroidSliceSpec{{"GyroidSliceWorker", {napi_number, napi_number}, CheckAnswer::FailureObject},
                                    "GyroidSliceWorker error "};
const SyncOperation gyroidConnectSpec{
    {"GyroidConnectOpenPolysWorker",
     {napi_object, napi_number, napi_number, napi_number, napi_number, napi_number, napi_number},
     CheckAnswer::FailureObject},
    "GyroidConnectOpenPolysWorker error "};

class GyroidSliceWorker {
 public:
  static Napi::Value Init(const Napi::CallbackInfo& info) {
    if (Napi::Value refusal = gyroidSliceSpec.Refusal(info); !refusal.IsEmpty()) return refusal;
    const auto z = static_cast<float>(info[0].As<Napi::Number>().DoubleValue());
    const std::optional<uint32_t> resolution = Whole32(info[1]);
    if (!resolution) return gyroidSliceSpec.Failure(info.Env());
    if (!InfillGyroid::Slice::HeightUsable(z)) {
      return gyroidSliceSpec.Failure(info.Env(), "the height is not a finite number");
    }
    GyroidSliceWorker worker(z, *resolution);
    return worker.Execute(info.Env());
  }

 private:
  GyroidSliceWorker(float z, uint64_t resolution) : slice_(z, resolution) {}

  Napi::Value Execute(Napi::Env env) { return slice_.execute() ? OnOK(env) : gyroidSliceSpec.Failure(env); }

  Napi::Value OnOK(Napi::Env env) const {
    const auto& polylines = slice_.polygons();
    Napi::Array polys = Napi::Array::New(env, polylines.size());
    for (uint32_t i = 0; i < polylines.size(); ++i) {
      Napi::Array points = Napi::Array::New(env, polylines[i].size());
      for (uint32_t k = 0; k < polylines[i].size(); ++k) {
        const InfillGyroid::SparseRepresentation& sample = *polylines[i][k];
        Napi::Object point = Napi::Object::New(env);
        point.Set("x", sample.x);
        point.Set("y", sample.y);
        point.Set("val", sample.val);
        point.Set("dist", sample.dist);
        points.Set(k, point);
      }
      polys.Set(i, points);
    }
    Napi::Object answer = SuccessObject(env, true);
    answer.Set("polys", polys);
    return answer;
  }

  InfillGyroid::Slice slice_;
};

class GyroidConnectOpenPolysWorker {
 public:
  static Napi::Value Init(const Napi::CallbackInfo& info) {
    if (Napi::Value refusal = gyroidConnectSpec.Refusal(info); !refusal.IsEmpty()) return refusal;
    const std::optional<uint32_t> nx = Whole32(info[2]), ny = Whole32(info[3]);
    if (!nx || !ny || !ListLengthFits(info[0])) return gyroidConnectSpec.Failure(info.Env());
    const std::optional<float> cell = FiniteFloat(info[1]), offsetX = FiniteFloat(info[5]),
                               offsetY = FiniteFloat(info[6]);
    if (!cell || !offsetX || !offsetY) {
      const char* what = !cell ? "cell size" : !offsetX ? "x offset" : "y offset";
      return gyroidConnectSpec.Failure(info.Env(), NotFiniteMessage(what));
    }
    GyroidConnectOpenPolysWorker worker(ReadUnitLines(info[0].As<Napi::Array>()), *cell, *nx, *ny,
                                        info[4].As<Napi::Number>().Uint32Value(), *offsetX, *offsetY);
    return worker.Execute(info.Env());
  }

 private:
  GyroidConnectOpenPolysWorker(std::vector<std::vector<float>> lines, float cell, uint32_t nx, uint32_t ny,
                               uint32_t unused, float offsetX, float offsetY)
      : lines_(std::move(lines)), connect_(lines_, cell, nx, ny, unused, offsetX, offsetY) {}

  // A copy of every buffer's whole floats, each element read as it comes: a
  // hole, an element that is not an ArrayBuffer or a detached one throws the
  // Node-API error at once.
  static std::vector<std::vector<float>> ReadUnitLines(const Napi::Array& buffers) {
    const uint32_t count = buffers.Length();
    std::vector<std::vector<float>> lines;
    for (uint32_t i = 0; i < count; ++i) {
      Napi::Value element = buffers.Get(i);
      if (!element.IsArrayBuffer()) throw Napi::TypeError::New(buffers.Env(), "An ArrayBuffer was expected");
      if (IsDetachedBuffer(element)) throw Napi::TypeError::New(buffers.Env(), kDetachedBufferMessage);
      Napi::ArrayBuffer buffer = element.As<Napi::ArrayBuffer>();
      std::vector<float>& line = lines.emplace_back(buffer.ByteLength() / sizeof(float));
      if (!line.empty()) std::memcpy(line.data(), buffer.Data(), line.size() * sizeof(float));
    }
    return lines;
  }

  Napi::Value Execute(Napi::Env env) { return connect_.execute() ? OnOK(env) : gyroidConnectSpec.Failure(env); }

  // One buffer of float x, y pairs per slot that still holds a line; emptied
  // slots stay holes in the array.
  Napi::Value OnOK(Napi::Env env) const {
    const auto& slots = connect_.polygons();
    Napi::Array polys = Napi::Array::New(env, slots.size());
    for (uint32_t i = 0; i < slots.size(); ++i) {
      if (slots[i]) polys.Set(i, ExportPolygon(env, *slots[i]));
    }
    Napi::Object answer = SuccessObject(env, true);
    answer.Set("polys", polys);
    return answer;
  }

  static Napi::Buffer<uint8_t> ExportPolygon(Napi::Env env, const InfillGyroid::ConnectOpenPolys::Polyline& line) {
    std::vector<float> xy;
    xy.reserve(line.points.size() * 2);
    for (const auto& point : line.points) {
      xy.push_back(static_cast<float>(point->x));
      xy.push_back(static_cast<float>(point->y));
    }
    return Napi::Buffer<uint8_t>::Copy(env, reinterpret_cast<const uint8_t*>(xy.data()), xy.size() * sizeof(float));
  }

  std::vector<std::vector<float>> lines_;
  InfillGyroid::ConnectOpenPolys connect_;
};

}  // namespace

Napi::Value GyroidSlice(const Napi::CallbackInfo& info) { return GyroidSliceWorker::Init(info); }
Napi::Value GyroidConnectOpenPolys(const Napi::CallbackInfo& info) { return GyroidConnectOpenPolysWorker::Init(info); }

}  // namespace flatkit
