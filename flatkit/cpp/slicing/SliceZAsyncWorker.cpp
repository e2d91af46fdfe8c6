// slicerSliceZ(z, vertices, options, fdmOptions, callback, progress), also
// the method Slicer.SliceZ: slices a triangle soup (a typed array read as
// 32-bit floats, nine per triangle) at z on Node's worker pool and answers
// {success, z, tops, clip} through the callback. The options are read into
// the SliceZ before the soup is taken (their getters run first); the soup is
// read on the pool thread without a copy (a copy of a large soup for each
// layer would cost more than the layer): the worker holds its typed array
// and the array's memory (addon/CallArguments.h HeldBytes) until the callback
// has run, so a transfer meanwhile frees nothing it reads. The progress
// callback is never called.
#include <napi.h>

#include <cmath>

#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "FlatkitEntries.h"
#include "OperationFrame.h"
#include "addon/AbstractAsyncProgress.h"
#include "addon/CallArguments.h"
#include "addon/QueueOperation.h"
#include "slicing/SliceZ.h"

namespace flatkit {

namespace {

const OperationSignature kSliceZSignature{
    "SlicerZWorker",
    {napi_number, napi_object, napi_object, napi_object, napi_function, napi_function},
    CheckAnswer::FailureObject};
// The failure's `error`, sent as written (trailing blank included).
constexpr const char* kSliceZFailure = "SlicerZ error ";

// Bytes per element of Node-API's typed array types, in their order; the
// soup's float count is the byte length divided by 4 whatever the type.
int64_t SliceZElementSize(napi_typedarray_type type) {
  static constexpr int64_t sizes[] = {1, 1, 1, 2, 2, 4, 4, 4, 8, 8, 8};
  const auto index = static_cast<size_t>(type);
  return index < std::size(sizes) ? sizes[index] : 0;
}

// Reads `key` of `options` into `out` when the key is there (own properties
// only when `ownOnly`) and not undefined; a value of another JS type throws.
template <class Read>
void SliceZReadOption(const Napi::Object& options, const char* key, bool ownOnly, Read&& read) {
  const bool present = ownOnly ? options.HasOwnProperty(key) : options.Has(key);
  if (!present) return;
  const Napi::Value value = options.Get(key);
  if (!value.IsUndefined()) read(value);
}

void SliceZReadBool(const Napi::Object& options, const char* key, bool& out, bool ownOnly = false) {
  SliceZReadOption(options, key, ownOnly, [&](const Napi::Value& v) { out = v.As<Napi::Boolean>().Value(); });
}

void SliceZReadFloat(const Napi::Object& options, const char* key, float& out) {
  SliceZReadOption(options, key, false, [&](const Napi::Value& v) { out = v.As<Napi::Number>().FloatValue(); });
}

// A count: a number that is not a whole number of 32 signed bits throws, as
// a value of another type does.
void SliceZReadInt(const Napi::Object& options, const char* key, int32_t& out) {
  SliceZReadOption(options, key, false, [&](const Napi::Value& v) {
    const std::optional<int32_t> count = WholeInt32(v);
    if (!count)
      throw Napi::TypeError::New(v.Env(), std::string(key) + " must be a whole number that fits 32 signed bits");
    out = *count;
  });
}

// The heights of the first layers, installed whenever the key is given.
constexpr float kSliceZFirstHeights[] = {0.1f, 0.3f, 0.5f, 0.7f, 0.9f, 1.1f, 1.3f};

void SliceZReadOptions(SliceZ& slice, const Napi::Object& options, const Napi::Object& fdm) {
  SliceZReadBool(options, "useAssembly", slice.useAssembly, true);
  SliceZReadBool(options, "debug", slice.debug, true);
  SliceZReadBool(options, "xray", slice.xray);
  SliceZReadFloat(options, "zMin", slice.zMin);
  SliceZReadFloat(options, "zMax", slice.zMax);
  SliceZReadBool(options, "union", slice.union_);
  SliceZReadOption(options, "zIndexes", false, [&](const Napi::Value&) {
    slice.zIndexes.insert(slice.zIndexes.end(), std::begin(kSliceZFirstHeights), std::end(kSliceZFirstHeights));
  });
  SliceZReadFloat(fdm, "shellOffset", slice.shellOffset);
  SliceZReadFloat(fdm, "fillOffset", slice.fillOffset);
  SliceZReadFloat(fdm, "clipOffset", slice.clipOffset);
  SliceZReadFloat(fdm, "lineWidth", slice.lineWidth);
  SliceZReadBool(fdm, "vaseMode", slice.vaseMode);
  SliceZReadBool(fdm, "isSynth", slice.isSynth);
  SliceZReadOption(fdm, "process", false, [&](const Napi::Value& value) {
    if (!value.IsObject()) throw Napi::TypeError::New(value.Env(), "An object was expected");
    const Napi::Object process = value.As<Napi::Object>();
    SliceZReadFloat(process, "sliceHeight", slice.sliceHeight);
    SliceZReadInt(process, "sliceShells", slice.sliceShells);
    SliceZReadInt(process, "firstLayerLineMult", slice.firstLayerLineMult);
  });
}

// {points, open, depth[, inner]}: points as x, y, z 32-bit floats, 12 bytes each.
Napi::Object SliceZPolygonObject(Napi::Env env, const SlicerPolygon& polygon) {
  std::vector<float> coordinates;
  coordinates.reserve(3 * polygon.points.size());
  for (const auto& p : polygon.points) {
    coordinates.insert(coordinates.end(),
                       {static_cast<float>(p->x), static_cast<float>(p->y), static_cast<float>(p->z)});
  }
  Napi::Object object = Napi::Object::New(env);
  object.Set("points", Napi::Buffer<float>::Copy(env, coordinates.data(), coordinates.size()));
  object.Set("open", polygon.open);
  object.Set("depth", Napi::Number::New(env, polygon.depth));
  if (!polygon.inner.empty()) {
    Napi::Array inner = Napi::Array::New(env, polygon.inner.size());
    for (uint32_t k = 0; k < polygon.inner.size(); ++k) inner.Set(k, SliceZPolygonObject(env, *polygon.inner[k]));
    object.Set("inner", inner);
  }
  return object;
}

Napi::Array SliceZPolygonArray(Napi::Env env, const SlicerPolygons& polygons) {
  Napi::Array array = Napi::Array::New(env, polygons.size());
  for (uint32_t k = 0; k < polygons.size(); ++k) array.Set(k, SliceZPolygonObject(env, *polygons[k]));
  return array;
}

Napi::Object SliceZTopObject(Napi::Env env, const SliceZ::NuTop& top) {
  Napi::Object object = Napi::Object::New(env);
  object.Set("poly", SliceZPolygonObject(env, *top.poly));
  object.Set("simple", top.simple ? SliceZPolygonObject(env, *top.simple) : Napi::Object::New(env));
  object.Set("shells", SliceZPolygonArray(env, top.shells));
  object.Set("fill_lines", Napi::Array::New(env, top.fill_lines.size()));
  object.Set("fill_off", SliceZPolygonArray(env, top.fill_off));
  object.Set("last", SliceZPolygonArray(env, top.last));
  return object;
}

}  // namespace

class SliceZAsyncWorker : public AbstractAsyncProgress {
 public:
  // The options are read before the worker is made: a worker base, once
  // built, must be queued (its progress channel outlives a plain delete).
  SliceZAsyncWorker(const Napi::CallbackInfo& info, float z, HeldBytes soup, int64_t count, SliceZ slicer)
      : AbstractAsyncProgress(info[4].As<Napi::Function>(), info[5], "SliceZAsyncWorker",
                              Napi::Object::New(info.Env())),
        z_(z),
        soup_(std::move(soup)),
        count_(count),
        slicer_(std::move(slicer)) {}

 protected:
  void ExecuteWorker(const ExecutionProgress&) override {
    if (soup_.Data() != nullptr) success_ = slicer_.Compute(static_cast<const float*>(soup_.Data()), count_, z_);
  }

  void OnOK() override {
    const Napi::Env env = Env();
    Napi::HandleScope scope(env);
    Napi::Object result = SuccessObject(env, success_);
    result.Set("z", Napi::Number::New(env, static_cast<double>(z_)));
    const auto& nuTops = slicer_.GetNuTops();
    Napi::Array tops = Napi::Array::New(env, nuTops.size());
    for (uint32_t k = 0; k < nuTops.size(); ++k) tops.Set(k, SliceZTopObject(env, *nuTops[k]));
    result.Set("tops", tops);
    result.Set("clip", SliceZPolygonArray(env, slicer_.GetClip()));
    Deliver(result);
  }

  void OnError(const Napi::Error&) override {
    Napi::HandleScope scope(Env());
    Deliver(FailureObject(Env(), kSliceZFailure));
  }

 private:
  float z_;
  HeldBytes soup_;
  int64_t count_;
  SliceZ slicer_;
  bool success_ = false;
};

Napi::Value slicerSliceZ(const Napi::CallbackInfo& info) {
  return QueueOperation(info, kSliceZSignature, [](const Napi::CallbackInfo& info) {
    const Napi::Env env = info.Env();
    const float z = info[0].As<Napi::Number>().FloatValue();
    // The options first: their getters run before the soup is taken.
    SliceZ slicer;
    SliceZReadOptions(slicer, info[2].As<Napi::Object>(), info[3].As<Napi::Object>());
    napi_typedarray_type type;
    size_t length = 0;
    if (napi_get_typedarray_info(env, info[1], &type, &length, nullptr, nullptr, nullptr) != napi_ok) {
      throw Napi::Error::New(env);
    }
    // 64 bits: the worker refuses soups beyond 2^31 − 1 floats.
    const int64_t count = static_cast<int64_t>(length) * SliceZElementSize(type) / 4;
    auto* worker = new SliceZAsyncWorker(info, z, HeldBytes::OfView(info[1]), count, std::move(slicer));
    // A height that is no finite number slices nothing: {z: NaN, tops: []}.
    if (!std::isfinite(z)) worker->RefuseWith("the height is not a finite number");
    return worker;
  });
}

}  // namespace flatkit
