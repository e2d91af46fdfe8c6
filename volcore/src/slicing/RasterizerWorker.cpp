#include "slicing/RasterizerWorker.h"

#include <cmath>

#include "addon/ParametersChecker.h"
#include "slicing/RasterizerManager.h"

namespace {

using Tarvo3D::Algorithms::Rasterizer::RasterizerManager;
using Polygon = RasterizerManager::Polygon;

constexpr double kMaxPixels = 4294967296.0;  // 2^32

// Whether v is a whole number in [low, high); false for NaN and infinities.
bool isWholeIn(double v, double low, double high) { return v >= low && v < high && std::floor(v) == v; }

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
  const auto number = [&](int i) { return info[i].As<Napi::Number>().DoubleValue(); };
  const Request request{number(0),
                        number(1),
                        number(2),
                        static_cast<float>(number(3)),
                        static_cast<float>(number(4)),
                        static_cast<float>(number(5)),
                        static_cast<float>(number(6))};
  return scope.Escape(QueueWorker(info.Env(), new RasterizerWorker(info[7].As<Napi::Function>(), info[8], request,
                                                                   CacheSlices::GetInstance()->GetSlices())));
}

RasterizerWorker::RasterizerWorker(const Napi::Function& callback, const Napi::Value& progress,
                                   const Request& request, std::shared_ptr<const CacheSlices::Layers> layers)
    : AbstractAsyncProgress(callback, progress, "RasterizerWorker", Napi::Object::New(callback.Env())),
      request_(request),
      layers_(std::move(layers)) {}

const char* RasterizerWorker::Validate() const {
  if (!isWholeIn(request_.width, 1, kMaxPixels) || !isWholeIn(request_.height, 1, kMaxPixels) ||
      request_.width * request_.height >= kMaxPixels)
    return "image size out of range";
  const auto finite = [](float v) { return std::isfinite(v); };
  if (!finite(request_.a) || !finite(request_.b)) return "image extent is not a finite number";
  if (!finite(request_.c) || !finite(request_.d) || request_.c <= 0 || request_.d <= 0)
    return "pixel size must be a positive finite number";
  if (!isWholeIn(request_.sliceIndex, 0, static_cast<double>(layers_->size()))) return "slice index out of range";
  return "";
}

size_t RasterizerWorker::PixelCount() const { return static_cast<size_t>(request_.width * request_.height); }

void RasterizerWorker::ExecuteWorker(const ExecutionProgress& progress) {
  InitProgress(progress, 25);
  if (const char* problem = Validate(); *problem != '\0') return SetError(problem);

  const CacheSlices::Layer& layer = (*layers_)[static_cast<size_t>(request_.sliceIndex)];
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

  pixels_.reset(new uint8_t[PixelCount()]);
  RasterizerManager::Compute(pixels_.get(), static_cast<uint32_t>(request_.width),
                             static_cast<uint32_t>(request_.height), polygons);
}

void RasterizerWorker::OnOK() {
  const Napi::Env env = Env();
  Napi::HandleScope scope(env);
  Napi::Object result = NewResult(true);
  result.Set("width", request_.width);
  result.Set("height", request_.height);
  result.Set("buffer", Napi::Buffer<uint8_t>::New(env, pixels_.release(), PixelCount(), freePixels));
  Deliver(result);
}
