// Keeps the work on one addon's print in the order of the calls that asked
// for it, whichever threads run it. Each call takes the next place in line:
// an analysis takes a Ticket and, on its pool thread, waits until every
// earlier place has finished; a step (a new print's settings taking effect)
// runs as soon as its turn comes, on the thread that finished the place before
// it, or at once when nothing is ahead of it. A ticket dropped before it
// finished (its work never ran) finishes then, so nothing behind it waits for
// work that will not come.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace bitmap {

class CallOrder {
 public:
  class Ticket {
   public:
    Ticket(Ticket&& other) noexcept : order_(other.order_), place_(other.place_) { other.order_ = nullptr; }
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    Ticket& operator=(Ticket&&) = delete;
    ~Ticket() { finish(); }

    // Waits until every earlier place has finished, runs `work`, then
    // finishes, also when `work` throws. Call it once.
    template <class Work>
    void runInTurn(Work&& work) {
      order_->waitForTurn(place_);
      try {
        work();
      } catch (...) {
        finish();
        throw;
      }
      finish();
    }

   private:
    friend class CallOrder;
    Ticket(CallOrder& order, uint64_t place) : order_(&order), place_(place) {}
    void finish() noexcept;

    CallOrder* order_;  // null once finished
    uint64_t place_;
  };

  // The next place in line, for work that runs on a thread of its own.
  Ticket take();

  // Runs `step` in the next place in line: at once on this thread when no
  // place is ahead of it, else on the thread that finishes the last of them.
  // `step` must not throw.
  void run(std::function<void()> step);

 private:
  struct Place {
    bool finished = false;
    std::function<void()> step;  // empty for a ticket, and once the step has started
  };

  // Adds the next place, with the lock held; throws (bad_alloc) before
  // anything is taken.
  uint64_t add(std::function<void()> step);
  void waitForTurn(uint64_t place);
  void finish(uint64_t place) noexcept;
  // Drops the finished places at the front of the line, running each step
  // whose turn comes (with the lock released), and wakes the waiting tickets.
  void advance(std::unique_lock<std::mutex>& lock) noexcept;

  std::mutex mutex_;
  std::condition_variable turnMoved_;
  uint64_t next_ = 0;
  // Every place not yet dropped; the front one has the turn. Finishing only
  // marks a place, so it never allocates.
  std::map<uint64_t, Place> line_;
};

}  // namespace bitmap
