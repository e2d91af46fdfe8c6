// The minima module: finds the islands of each layer that rest on nothing.
#include "common/js/BitmapAddon.h"
#include "minima/MinimaAddon.h"

namespace {

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  return bitmap::BitmapAddon<bitmap::minima::MinimaAddon>::Init(env, exports);
}

}  // namespace

NODE_API_MODULE(minima, Init)
