// strutfind whose analysis runs a group task that fails on group 2, so that
// the JS tests can follow a failure from the thread pool to the callback.
#include "BitmapAddon.h"
#include "FloodFill.h"
#include "GroupHandler.h"
#include "StrutfindAddon.h"

#include <stdexcept>

namespace {

struct FailingGroupAddon : strutfind::StrutfindAddon {
  static void analyse(Job& job, bitmap::LayerList<Layer>& layers) {
    const auto below = layers.last();
    const auto position = static_cast<uint32_t>(layers.size());
    strutfind::ThreadPool pool(strutfind::COUNT);
    job.layer->allocatePlanes();
    strutfind::FloodFill(*job.layer, below.get(), position, topPixelsFor(*job.layer), &pool).labelLayer();
    strutfind::GroupHandler(*job.layer, below.get(), position, pool).forEachGroup([](uint32_t group) -> uint32_t {
      if (group == 2) throw std::runtime_error("group 2 failed");
      return 1;
    });
    layers.append(job.layer);
  }
};

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  return bitmap::BitmapAddon<FailingGroupAddon>::Init(env, exports);
}

}  // namespace

NODE_API_MODULE(strutfindfault, Init)
