/*
 * Places the supports of a layer with one task per group, hands the tasks out largest group first,
 * and sums the supports placed. Each task builds a Poisson placer for its group, balances
 * strength, then generates supports. Failures are kept per group number and the first is rethrown
 * after all tasks end.
 */
#include "strutfind/GroupHandler.h"

#include "strutfind/ParallelTasks.h"
#include "strutfind/Poisson.h"

#include <algorithm>
#include <vector>

namespace bitmap::strutfind {

// This is set during static initialisation and never changes afterwards.
const int32_t COUNT = static_cast<int32_t>(parallel::threadCount());

GroupHandler::GroupHandler(Layer& layer, const Layer* below, uint32_t layerPosition, uint32_t threads)
    : layer_(layer), below_(below), layerPosition_(layerPosition), threads_(threads) {}

uint32_t GroupHandler::supportLayer() {
  return forEachGroup([this](uint32_t groupNumber) { return supportGroup(groupNumber); });
}

// Tasks are claimed largest region first, so that the long ones do not start
// last; each group's result and failure stay at its group number.
uint32_t GroupHandler::forEachGroup(const std::function<uint32_t(uint32_t)>& task) {
  std::vector<uint32_t> order;
  // Group 0 is the placeholder, so numbering starts at 1.
  for (uint32_t number = 1; number < layer_.groups.size(); ++number) order.push_back(number);
  // stable_sort keeps equal sizes in ascending number: sizes 5, 9, 5 for groups 1 to 3 give the
  // order 2, 1, 3.
  std::stable_sort(order.begin(), order.end(),
                   [this](uint32_t a, uint32_t b) { return layer_.groups[a]->numPixel > layer_.groups[b]->numPixel; });
  const auto groupCount = static_cast<uint32_t>(layer_.groups.size());
  // Results are indexed by group number rather than claim order, so neither the sum nor the
  // rethrown failure depends on which thread ran what.
  std::vector<uint32_t> results(groupCount);
  TaskFailures failures(groupCount);
  auto runGroup = [&](uint32_t k) {
    const uint32_t number = order[k];
    failures.run(number, [&] { results[number] = task(number); });
  };
  forEachTask(static_cast<uint32_t>(order.size()), threads_, runGroup);
  // The failure is rethrown before the sum, so a failed layer returns no partial count.
  failures.rethrowFirst();
  uint32_t total = 0;
  // results[0] stays 0 and is skipped.
  for (uint32_t number = 1; number < groupCount; ++number) total += results[number];
  return total;
}

uint32_t GroupHandler::supportGroup(uint32_t groupNumber) {
  Poisson poisson(*layer_.groups[groupNumber], layer_, below_, layerPosition_);
  // Strength is balanced before supports are generated; the returned count feeds the layer's
  // total.
  poisson.balanceStrength();
  return poisson.generateSupports();
}

}  // namespace bitmap::strutfind
