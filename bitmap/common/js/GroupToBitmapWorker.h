// The queued rendering of one group of an analysed layer. Everything it reads
// was taken on the JS thread when the call was checked, so it needs no lock.
#pragma once

#include <napi.h>

#include <utility>

namespace bitmap {

template <class Addon>
class GroupToBitmapWorker : public Napi::AsyncWorker {
 public:
  GroupToBitmapWorker(const Napi::Function& callback, typename Addon::Rendering rendering)
      : Napi::AsyncWorker(callback, "generic"), rendering_(std::move(rendering)) {}

 protected:
  void Execute() override { Addon::render(rendering_); }

  void OnOK() override { Callback().Call(Addon::renderingArguments(Env(), rendering_)); }

 private:
  typename Addon::Rendering rendering_;
};

}  // namespace bitmap
