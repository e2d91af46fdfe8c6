/*
 * Runs the rasterizer call as a queued job. Init reads the seven numbers and takes shared hold of
 * the cache's current layers on the JS thread. ExecuteWorker turns the requested layer into pixel
 * polygons and fills a block from the image pool. OnOK hands that block to JS as a Buffer without
 * copying it.
 */
#include "slicing/RasterizerWorker.h"

#include "slicing/ImagePool.h"
#include "slicing/RasterizerManager.h"

namespace volcore {

Napi::Value RasterizerWorker::Init(const Napi::CallbackInfo& info) {
  return QueueOperation(info, kSignature, [](const Napi::CallbackInfo& info) {
    const auto number = [&](int i) { return info[i].As<Napi::Number>().DoubleValue(); };
    const RasterRequest request{number(0),
                                number(1),
                                number(2),
                                static_cast<float>(number(3)),
                                static_cast<float>(number(4)),
                                static_cast<float>(number(5)),
                                static_cast<float>(number(6))};
    // The layers are taken at call time, so a slicing or clearing that runs after this call cannot
    // change or free what this job draws.
    return new RasterizerWorker(info[7].As<Napi::Function>(), info[8], request,
                                CacheSlices::GetInstance()->GetSlices());
  });
}

RasterizerWorker::RasterizerWorker(const Napi::Function& callback, const Napi::Value& progress,
                                   const RasterRequest& request, std::shared_ptr<const CacheSlices::Layers> layers)
    : AbstractAsyncProgress(callback, progress, "RasterizerWorker", Napi::Object::New(callback.Env())),
      request_(request),
      layers_(std::move(layers)) {}

void RasterizerWorker::ExecuteWorker(const ExecutionProgress& /*progress*/) {
  const auto polygons = layerInPixels(*layers_, request_);
  // A reused block keeps its old bytes; Compute zeroes the whole image before drawing.
  pixels_ = ImagePool::Instance().Take(request_.PixelCount());
  Tarvo3D::Algorithms::Rasterizer::RasterizerManager::Compute(pixels_.get(), static_cast<uint32_t>(request_.width),
                                                              static_cast<uint32_t>(request_.height), polygons);
}

void RasterizerWorker::OnOK() {
  const Napi::Env env = Env();
  Napi::HandleScope scope(env);
  Napi::Object result = NewResult(true);
  result.Set("width", request_.width);
  result.Set("height", request_.height);
  // The image memory is counted as the JS heap's own until the buffer is
  // collected, so that a caller drawing many layers in a row has the images
  // it dropped collected as they pile up, not long after.
  const size_t bytes = request_.PixelCount();
  Napi::MemoryManagement::AdjustExternalMemory(env, static_cast<int64_t>(bytes));
  // Runs when JS collects the buffer. The block goes back to the pool, which frees it instead when
  // it is larger than the pool's bound. The external-memory count added above is then taken back.
  const auto freePixels = [bytes](Napi::Env env, uint8_t* pixels) {
    ImagePool::Instance().Give(std::unique_ptr<uint8_t[]>(pixels), bytes);
    Napi::MemoryManagement::AdjustExternalMemory(env, -static_cast<int64_t>(bytes));
  };
  // release() hands ownership to the buffer, so pixels_ no longer frees the block when the worker
  // is destroyed.
  result.Set("buffer", Napi::Buffer<uint8_t>::New(env, pixels_.release(), bytes, freePixels));
  Deliver(result);
}

}  // namespace volcore
