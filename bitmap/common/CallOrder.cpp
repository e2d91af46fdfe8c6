/*
 * Places are numbered in call order and kept in an ordered map; whoever finishes the front place
 * advances the line, running each step whose turn came.
 */
#include "common/CallOrder.h"

#include <utility>

namespace bitmap {

void CallOrder::Ticket::finish() noexcept {
  if (order_ == nullptr) return;
  order_->finish(place_);
  order_ = nullptr;
}

CallOrder::Ticket CallOrder::take() {
  std::lock_guard lock(mutex_);
  return Ticket(*this, add(nullptr));
}

void CallOrder::run(std::function<void()> step) {
  std::unique_lock lock(mutex_);
  const uint64_t place = add(std::move(step));
  // Only the front place advances the line; otherwise the thread that finishes the last earlier
  // place runs this step.
  if (line_.begin()->first == place) advance(lock);
}

uint64_t CallOrder::add(std::function<void()> step) {
  line_.emplace(next_, Place{false, std::move(step)});
  return next_++;
}

void CallOrder::waitForTurn(uint64_t place) {
  std::unique_lock lock(mutex_);
  turnMoved_.wait(lock, [&] { return line_.begin()->first == place; });
}

void CallOrder::finish(uint64_t place) noexcept {
  std::unique_lock lock(mutex_);
  const auto found = line_.find(place);
  found->second.finished = true;
  // A finished place behind the front only stays marked; advance drops it once every place ahead
  // of it is gone.
  if (found == line_.begin()) advance(lock);
}

void CallOrder::advance(std::unique_lock<std::mutex>& lock) noexcept {
  while (!line_.empty()) {
    Place& front = line_.begin()->second;
    if (front.step) {
      // Nobody else runs it: the front place stays unfinished meanwhile.
      const std::function<void()> step = std::move(front.step);
      front.step = nullptr;
      lock.unlock();
      // The front entry stays in the map while the lock is released, because no other place can
      // reach the front and erase it until this one finishes.
      step();
      lock.lock();
      front.finished = true;
    }
    if (!front.finished) break;
    line_.erase(line_.begin());
  }
  turnMoved_.notify_all();
}

}  // namespace bitmap
