// The suction module: traces enclosed cavities through the layers into cups.
#include "common/js/BitmapAddon.h"
#include "suction/SuctionAddon.h"

namespace {

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  return bitmap::BitmapAddon<bitmap::suction::SuctionAddon>::Init(env, exports);
}

}  // namespace

NODE_API_MODULE(suction, Init)
