#include "GroupHandler.h"

#include "Poisson.h"
#include "ThreadPool.h"

#include <future>
#include <thread>
#include <vector>

namespace strutfind {

const int32_t COUNT = static_cast<int32_t>(std::thread::hardware_concurrency());

GroupHandler::GroupHandler(Layer& layer, const Layer* below, uint32_t layerPosition, int32_t threadCount)
    : layer_(layer), below_(below), layerPosition_(layerPosition), threadCount_(threadCount) {}

uint32_t GroupHandler::supportLayer() {
  return forEachGroup([this](uint32_t groupNumber) { return supportGroup(groupNumber); });
}

uint32_t GroupHandler::forEachGroup(const std::function<uint32_t(uint32_t)>& task) {
  std::vector<std::future<uint32_t>> results;
  {
    ThreadPool pool(threadCount_);
    results.reserve(layer_.groups.size());
    for (uint32_t number = 1; number < layer_.groups.size(); ++number)
      results.push_back(pool.push([&task, number](int) { return task(number); }));
    pool.stop();
  }
  uint32_t total = 0;
  for (auto& result : results) total += result.get();
  return total;
}

uint32_t GroupHandler::supportGroup(uint32_t groupNumber) {
  Poisson poisson(*layer_.groups[groupNumber], layer_, below_, layerPosition_);
  poisson.balanceStrength();
  return poisson.generateSupports();
}

}  // namespace strutfind
