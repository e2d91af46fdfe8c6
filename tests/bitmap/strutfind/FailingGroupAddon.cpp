// strutfind whose analysis runs a group task that fails on group 2, so that
// the JS tests can follow a failure from the pool's threads to the callback.
#include "common/js/BitmapAddon.h"
#include "strutfind/FloodFill.h"
#include "strutfind/GroupHandler.h"
#include "strutfind/StrutfindAddon.h"

#include <stdexcept>

namespace bitmap::strutfind {
namespace {

struct FailingGroupAddon : StrutfindAddon {
  static void analyse(Job& job, LayerList<Layer>& layers) {
    const auto below = layers.last();
    const auto position = static_cast<uint32_t>(layers.size());
    const auto threads = static_cast<uint32_t>(COUNT);
    job.layer->allocatePlanes();
    FloodFill(*job.layer, below.get(), position, topPixelsFor(*job.layer), threads).labelLayer();
    GroupHandler(*job.layer, below.get(), position, threads).forEachGroup([](uint32_t group) -> uint32_t {
      if (group == 2) throw std::runtime_error("group 2 failed");
      return 1;
    });
    layers.append(job.layer);
  }
};

}  // namespace
}  // namespace bitmap::strutfind

namespace {

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  return bitmap::BitmapAddon<bitmap::strutfind::FailingGroupAddon>::Init(env, exports);
}

}  // namespace

NODE_API_MODULE(strutfindfault, Init)
