#include "parallel/ChunkRunner.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace parallel {

namespace {

// One loop handed to the pool; it lives on the stack of the thread that
// started it, which waits, under the pool's mutex, until no helper runs one
// of its chunks any more.
struct PoolLoop {
  ChunkFunction runChunk;
  void* context;
  unsigned chunkCount;
  // The next chunk to claim; claims past the last find nothing.
  std::atomic<unsigned> nextChunk{0};
  // Chunks being run by helpers (guarded by the pool's mutex).
  unsigned running = 0;
  std::condition_variable ended;

  void Run(unsigned chunk) { runChunk(context, chunk); }
};

class ChunkPool {
 public:
  // The process's pool, started on first use. It is never destroyed: its
  // threads wait for work until the process ends, so that nothing is torn
  // down under a loop still running when the process exits.
  static ChunkPool& Instance() {
    static ChunkPool* const pool = new ChunkPool(threadCount() - 1);
    return *pool;
  }

  void Run(PoolLoop& loop) {
    if (loop.chunkCount > 1 && helperCount_ > 0) Post(loop);
    for (unsigned chunk; (chunk = loop.nextChunk.fetch_add(1, std::memory_order_relaxed)) < loop.chunkCount;) {
      loop.Run(chunk);
    }
    std::unique_lock lock(mutex_);
    const auto posted = std::find(loops_.begin(), loops_.end(), &loop);
    if (posted != loops_.end()) loops_.erase(posted);
    loop.ended.wait(lock, [&] { return loop.running == 0; });
  }

 private:
  // Starts up to `helpers` threads; a thread that cannot be started leaves
  // the loops to the others and to the threads that start them.
  explicit ChunkPool(unsigned helpers) {
    for (unsigned t = 0; t < helpers; ++t) {
      try {
        std::thread(&ChunkPool::Serve, this).detach();
        ++helperCount_;
      } catch (const std::system_error&) {
        break;
      }
    }
  }

  // Wakes an idle helper for every chunk the starting thread leaves to
  // others, all at once: woken one after another, each waiting for a CPU on
  // a busy machine before it wakes the next, they would join the loop late.
  void Post(PoolLoop& loop) {
    std::lock_guard lock(mutex_);
    loops_.push_back(&loop);
    const unsigned wanted = std::min(idle_, loop.chunkCount - 1);
    for (unsigned k = 0; k < wanted; ++k) posted_.notify_one();
  }

  // A helper: claims the chunks of the oldest loop with chunks left.
  void Serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      posted_.wait(lock, [&] { return !loops_.empty(); });
      --idle_;
      while (!loops_.empty()) {
        PoolLoop& loop = *loops_.front();
        const unsigned chunk = loop.nextChunk.fetch_add(1, std::memory_order_relaxed);
        if (chunk >= loop.chunkCount) {
          loops_.pop_front();
          continue;
        }
        ++loop.running;
        lock.unlock();
        loop.Run(chunk);
        lock.lock();
        // The starting thread returns once this reaches 0; the loop is not
        // touched after the notification, made under the lock it waits with.
        if (--loop.running == 0) loop.ended.notify_all();
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable posted_;
  // Loops that may have chunks left, oldest first.
  std::deque<PoolLoop*> loops_;
  unsigned idle_ = 0;
  unsigned helperCount_ = 0;
};

}  // namespace

void runChunks(unsigned chunkCount, ChunkFunction runChunk, void* context) {
  if (chunkCount == 0) return;
  PoolLoop loop{runChunk, context, chunkCount};
  ChunkPool::Instance().Run(loop);
}

}  // namespace parallel
