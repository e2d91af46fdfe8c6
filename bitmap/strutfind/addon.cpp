// The strutfind module: places the supports of a resin print from its layer
// images.
#include "BitmapAddon.h"
#include "StrutfindAddon.h"

namespace {

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  return bitmap::BitmapAddon<strutfind::StrutfindAddon>::Init(env, exports);
}

}  // namespace

NODE_API_MODULE(strutfind, Init)
