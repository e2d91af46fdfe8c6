#include "strutfind/ThreadPool.h"

#include <algorithm>

namespace bitmap::strutfind {

ThreadPool::ThreadPool(int threadCount) : queue_(64) {
  const int count = std::max(1, threadCount);
  threads_.reserve(count);
  for (int thread = 0; thread < count; ++thread) threads_.emplace_back([this, thread] { work(thread); });
}

ThreadPool::~ThreadPool() { stop(); }

void ThreadPool::enqueue(std::unique_ptr<QueuedTask> task) {
  {
    std::lock_guard<std::mutex> lock(wakeMutex_);
    if (stopping_) throw std::logic_error("task pushed to a stopped thread pool");
  }
  // The queue may have to grow: push() then allocates, and throws on failure.
  if (!queue_.push(task.get())) throw std::bad_alloc();
  task.release();
  // Taking the mutex orders the push before a sleeping worker's next look at
  // the queue, so the wake-up cannot be lost.
  { std::lock_guard<std::mutex> lock(wakeMutex_); }
  wake_.notify_one();
}

void ThreadPool::runQueued(int thread) {
  QueuedTask* raw = nullptr;
  while (queue_.pop(raw)) {
    std::unique_ptr<QueuedTask> task(raw);
    (*task)(thread);
  }
}

void ThreadPool::work(int thread) {
  for (;;) {
    runQueued(thread);
    std::unique_lock<std::mutex> lock(wakeMutex_);
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_ && queue_.empty()) return;
  }
}

void ThreadPool::stop() {
  {
    std::lock_guard<std::mutex> lock(wakeMutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

}  // namespace bitmap::strutfind
