// A fixed set of worker threads taking tasks from a lock-free queue. push()
// queues a callable that receives the index of the thread running it and
// returns the task's future (which also carries an exception the task threw);
// stop() lets every queued task run to its end and joins the threads.
#pragma once

#include <boost/lockfree/queue.hpp>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace bitmap::strutfind {

class ThreadPool {
 public:
  // A pool always has at least one thread, whatever the count asked for.
  explicit ThreadPool(int threadCount);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  int size() const { return static_cast<int>(threads_.size()); }

  template <class Task>
  auto push(Task&& task) -> std::future<std::invoke_result_t<Task, int>> {
    using Result = std::invoke_result_t<Task, int>;
    auto packaged = std::make_shared<std::packaged_task<Result(int)>>(std::forward<Task>(task));
    auto future = packaged->get_future();
    enqueue(std::make_unique<std::function<void(int)>>([packaged](int thread) { (*packaged)(thread); }));
    return future;
  }

  // Runs every queued task to its end, then joins the threads. Idempotent.
  void stop();

 private:
  using QueuedTask = std::function<void(int)>;
  void enqueue(std::unique_ptr<QueuedTask> task);
  void work(int thread);
  void runQueued(int thread);

  boost::lockfree::queue<QueuedTask*> queue_;
  std::vector<std::thread> threads_;
  std::mutex wakeMutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
};

}  // namespace bitmap::strutfind
