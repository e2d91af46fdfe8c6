// The progress of work tried one way after another (a union tried again
// another way once one way fails), as one rising share of the whole.
#pragma once

#include <atomic>
#include <functional>

namespace volcore {

// Hands on the shares (0 to 1) of the work done by one attempt after
// another: each attempt runs through what is left after the largest share
// handed on before it, so that the share never falls back when an attempt
// fails and the next starts. The share functions may be called from several
// threads at once.
class AttemptShares {
 public:
  explicit AttemptShares(const std::function<void(double)>& shareDone) : shareDone_(shareDone) {}

  // The share function of the next attempt.
  std::function<void(double)> Next() {
    const double from = reached_.load();
    return [this, from](double share) {
      const double whole = from + (1 - from) * share;
      for (double seen = reached_.load(); whole > seen && !reached_.compare_exchange_weak(seen, whole);) {
      }
      shareDone_(whole);
    };
  }

 private:
  const std::function<void(double)>& shareDone_;
  std::atomic<double> reached_{0};
};

}  // namespace volcore
