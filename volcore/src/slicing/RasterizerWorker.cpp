#include "RasterizerWorker.h"

#include <cmath>

#include "CacheSlices.h"
#include "ParametersChecker.h"
#include "RasterizerManager.h"

namespace {

using Tarvo3D::Algorithms::Rasterizer::RasterizerManager;
using Polygon = RasterizerManager::Polygon;

constexpr uint64_t kMaxPixels = uint64_t{1} << 32;

// A copy of the whole polygon tree, so that the cache stays unchanged.
std::shared_ptr<Polygon> deepCopy(const Polygon& polygon) {
  auto copy = std::make_shared<Polygon>();
  copy->outline = polygon.outline;
  copy->inners.reserve(polygon.inners.size());
  for (const auto& inner : polygon.inners) copy->inners.push_back(deepCopy(*inner));
  return copy;
}

void freePixels(Napi::Env, uint8_t* pixels) { delete[] pixels; }

}  // namespace

Napi::Value RasterizerWorker::Init(const Napi::CallbackInfo& info) {
  Napi::EscapableHandleScope scope(info.Env());
  const std::string message = ParametersChecker(
      info, "RasterizerWorker.check",
      {napi_number, napi_number, napi_number, napi_number, napi_number, napi_number, napi_number, napi_function,
       napi_function});
  if (!message.empty()) return scope.Escape(Napi::String::New(info.Env(), message));
  const auto number = [&](int i) { return info[i].As<Napi::Number>(); };
  const Request request{number(0).Uint32Value(),
                        number(1).Uint32Value(),
                        number(2).Uint32Value(),
                        static_cast<float>(number(3).DoubleValue()),
                        static_cast<float>(number(4).DoubleValue()),
                        static_cast<float>(number(5).DoubleValue()),
                        static_cast<float>(number(6).DoubleValue())};
  return scope.Escape(QueueWorker(info.Env(), new RasterizerWorker(info[7].As<Napi::Function>(), info[8], request)));
}

RasterizerWorker::RasterizerWorker(const Napi::Function& callback, const Napi::Value& progress,
                                   const Request& request)
    : AbstractAsyncProgress(callback, progress, "RasterizerWorker", Napi::Object::New(callback.Env())),
      request_(request) {}

const char* RasterizerWorker::Validate() const {
  const uint64_t pixelCount = uint64_t{request_.width} * request_.height;
  if (pixelCount == 0 || pixelCount >= kMaxPixels) return "image size out of range";
  const auto finite = [](float v) { return std::isfinite(v); };
  if (!finite(request_.a) || !finite(request_.b)) return "image extent is not a finite number";
  if (!finite(request_.c) || !finite(request_.d) || request_.c <= 0 || request_.d <= 0)
    return "pixel size must be a positive finite number";
  if (request_.sliceIndex >= CacheSlices::GetInstance()->GetSlices().size()) return "slice index out of range";
  return "";
}

void RasterizerWorker::ExecuteWorker(const ExecutionProgress& progress) {
  InitProgress(progress, 25);
  if (const char* problem = Validate(); *problem != '\0') return SetError(problem);

  const CacheSlices::Layer& layer = CacheSlices::GetInstance()->GetSlices()[request_.sliceIndex];
  std::vector<std::shared_ptr<Polygon>> polygons;
  polygons.reserve(layer.size());
  const float a = request_.a, b = request_.b, c = request_.c, d = request_.d;
  const auto toColumn = [a, c](float x) { return (0.5f * a + x) / c; };
  const auto toRow = [b, d](float y) { return (0.5f * b + y) / d; };
  for (const auto& polygon : layer) {
    auto copy = deepCopy(*polygon);
    copy->Transform(toColumn, toRow);
    copy->RemoveClosePoints(2.0);
    polygons.push_back(std::move(copy));
  }

  pixels_.reset(new uint8_t[uint64_t{request_.width} * request_.height]);
  RasterizerManager::Compute(pixels_.get(), request_.width, request_.height, polygons);
}

void RasterizerWorker::OnOK() {
  const Napi::Env env = Env();
  Napi::HandleScope scope(env);
  const size_t length = uint64_t{request_.width} * request_.height;
  Napi::Object result = NewResult(true);
  result.Set("width", request_.width);
  result.Set("height", request_.height);
  result.Set("buffer", Napi::Buffer<uint8_t>::New(env, pixels_.release(), length, freePixels));
  Deliver(result);
}
