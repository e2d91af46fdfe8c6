// Test-only addon: the bytes the C allocator has handed out and not taken
// back (mallinfo2's in-use counts), for the memory tests of long prints.
#include <napi.h>

#include <malloc.h>

namespace {

Napi::Value bytesInUse(const Napi::CallbackInfo& info) {
  const struct mallinfo2 usage = mallinfo2();
  return Napi::Number::New(info.Env(), static_cast<double>(usage.uordblks + usage.hblkhd));
}

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  exports.Set("bytesInUse", Napi::Function::New(env, bytesInUse, "bytesInUse"));
  return exports;
}

}  // namespace

NODE_API_MODULE(heapusage, Init)
