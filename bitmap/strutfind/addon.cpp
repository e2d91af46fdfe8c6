// The strutfind module: places the supports of a resin print from its layer
// images.
#include "common/js/BitmapAddon.h"
#include "strutfind/StrutfindAddon.h"

namespace {

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  return bitmap::BitmapAddon<bitmap::strutfind::StrutfindAddon>::Init(env, exports);
}

}  // namespace

NODE_API_MODULE(strutfind, Init)
