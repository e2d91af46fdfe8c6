// A thread that moves the share of a stage of work forward as time passes,
// for work that reports its steps seldom or not at all, so that progress
// does not stand still while the stage runs.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace volcore {

// From Start until Stop, calls report every kInterval with
// begin + (end - begin) * (1 - exp(-2 t / expectedSeconds)), t the seconds
// since the stage started: it rises as time passes, through most of the
// stage (86 %) by the time the stage is expected to end, then on more
// slowly, tending to the stage's end without reaching it however much
// longer than expected the stage runs. report runs on the heartbeat's own
// thread; once it throws (the work is abandoned), the heartbeat reports no
// more: the work stops at its own next report.
class ShareHeartbeat {
 public:
  static constexpr std::chrono::milliseconds kInterval{250};
  static constexpr double kMostOfStage = 0.999;

  explicit ShareHeartbeat(std::function<void(double)> report) : report_(std::move(report)) {}
  ShareHeartbeat(const ShareHeartbeat&) = delete;
  ShareHeartbeat& operator=(const ShareHeartbeat&) = delete;
  ~ShareHeartbeat() { Stop(); }

  // The stage from begin to end, expected to take expectedSeconds, replaces
  // the one before. The thread starts with the first stage expected to take
  // longer than kInterval; without a thread to run on, the stages go without
  // a heartbeat.
  void Start(double begin, double end, double expectedSeconds) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      begin_ = begin;
      end_ = end;
      // Never 0: the share must stay a number however soon a wake comes.
      expectedSeconds_ = std::max(expectedSeconds, 1e-3);
      since_ = std::chrono::steady_clock::now();
    }
    if (thread_.joinable() || expectedSeconds <= std::chrono::duration<double>(kInterval).count()) return;
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
    }
  }

  // Ends the heartbeat once any report under way returns: no report follows.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!wake_.wait_for(lock, kInterval, [this] { return stopping_; })) {
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - since_).count();
      // Kept below the end where the exponential rounds to nothing.
      const double share =
          begin_ + (end_ - begin_) * std::min(-std::expm1(-2 * seconds / expectedSeconds_), kMostOfStage);
      lock.unlock();
      try {
        report_(share);
      } catch (...) {
        return;
      }
      lock.lock();
    }
  }

  std::function<void(double)> report_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  double begin_ = 0;
  double end_ = 0;
  double expectedSeconds_ = 0;
  std::chrono::steady_clock::time_point since_;
  std::thread thread_;
};

}  // namespace volcore
