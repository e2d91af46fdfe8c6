// rasterizer(sliceIndex, width, height, a, b, c, d, callback, progress): draws
// one cached layer into an 8-bit anti-aliased image handed to JS without a copy.
// The image covers world X in [-a/2, a/2) and Y in [-b/2, b/2), c × d world
// units per pixel, row 0 at the smallest Y.
#pragma once

#include <cstdint>
#include <memory>

#include "AbstractAsyncProgress.h"

class RasterizerWorker : public AbstractAsyncProgress {
 public:
  struct Request {
    uint32_t sliceIndex;
    uint32_t width;
    uint32_t height;
    float a, b, c, d;
  };

  static Napi::Value Init(const Napi::CallbackInfo& info);

  RasterizerWorker(const Napi::Function& callback, const Napi::Value& progress, const Request& request);

 protected:
  void ExecuteWorker(const ExecutionProgress& progress) override;
  void OnOK() override;

 private:
  // An empty text when the request can be drawn, else why not.
  const char* Validate() const;

  Request request_;
  std::unique_ptr<uint8_t[]> pixels_;
};
