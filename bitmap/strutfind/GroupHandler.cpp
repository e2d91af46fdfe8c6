#include "strutfind/GroupHandler.h"

#include "strutfind/Poisson.h"

#include <algorithm>
#include <future>
#include <thread>
#include <vector>

namespace bitmap::strutfind {

const int32_t COUNT = static_cast<int32_t>(std::thread::hardware_concurrency());

GroupHandler::GroupHandler(Layer& layer, const Layer* below, uint32_t layerPosition, ThreadPool& pool)
    : layer_(layer), below_(below), layerPosition_(layerPosition), pool_(pool) {}

uint32_t GroupHandler::supportLayer() {
  return forEachGroup([this](uint32_t groupNumber) { return supportGroup(groupNumber); });
}

// Tasks are queued largest region first, so that the long ones do not start
// last; each group's future stays at its group number.
uint32_t GroupHandler::forEachGroup(const std::function<uint32_t(uint32_t)>& task) {
  std::vector<uint32_t> order;
  for (uint32_t number = 1; number < layer_.groups.size(); ++number) order.push_back(number);
  std::stable_sort(order.begin(), order.end(),
                   [this](uint32_t a, uint32_t b) { return layer_.groups[a]->numPixel > layer_.groups[b]->numPixel; });
  std::vector<std::future<uint32_t>> results(layer_.groups.size());
  for (const uint32_t number : order) results[number] = pool_.push([&task, number](int) { return task(number); });
  for (const uint32_t number : order) results[number].wait();
  uint32_t total = 0;
  for (uint32_t number = 1; number < results.size(); ++number) total += results[number].get();
  return total;
}

uint32_t GroupHandler::supportGroup(uint32_t groupNumber) {
  Poisson poisson(*layer_.groups[groupNumber], layer_, below_, layerPosition_);
  poisson.balanceStrength();
  return poisson.generateSupports();
}

}  // namespace bitmap::strutfind
