// Chunking, threading and failure carrying of the parallel range helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "../../common/frame/Faults.h"
#include "parallel/ChunkRunner.h"
#include "parallel/ParallelThreadCount.h"
#include "parallel/parallel_for_loop.h"

namespace volcore {

namespace {

// One recorded call. It is ordered on (begin, end, index) so that threaded runs, whose finishing
// order varies, can be sorted and compared with the expected list.
struct Chunk {
  int begin;
  int end;
  unsigned index;
  bool operator==(const Chunk& o) const { return begin == o.begin && end == o.end && index == o.index; }
  bool operator<(const Chunk& o) const { return std::tie(begin, end, index) < std::tie(o.begin, o.end, o.index); }
};

// Records every call, in call order, and whether all came from the thread
// that made the recorder.
class Recorder {
 public:
  // Helper threads call this at the same time, hence the lock. allOnCaller_ turns false at the
  // first call from another thread and stays false.
  void add(int begin, int end, unsigned index = 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back({begin, end, index});
    allOnCaller_ = allOnCaller_ && std::this_thread::get_id() == caller_;
  }
  std::vector<Chunk> inCallOrder() const { return calls_; }
  bool allOnCaller() const { return allOnCaller_; }
  std::vector<Chunk> sorted() const {
    std::vector<Chunk> calls = calls_;
    std::sort(calls.begin(), calls.end());
    return calls;
  }

 private:
  // Set at construction, so a Recorder must be made on the thread whose calls count as being on
  // the caller.
  std::thread::id caller_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::vector<Chunk> calls_;
  bool allOnCaller_ = true;
};

enum class Helper { WithRemainder, NoRemainder, NoRemainderIndexed };

struct ChunkCase {
  std::string name;
  Helper helper;
  unsigned n;
  // Every chunk in the order the unthreaded form calls them.
  std::vector<Chunk> expected;
};

// Runs one of the three helpers over n items and records every chunk it hands out. The indexed
// form is also given 4u, and with it the expected chunk indices run from 0 to 3.
void run(Helper helper, unsigned n, bool threaded, Recorder& recorder) {
  switch (helper) {
    case Helper::WithRemainder:
      parallel_for_loop(
          n, [&](int b, int e) { recorder.add(b, e); }, threaded);
      break;
    case Helper::NoRemainder:
      parallel_for_loop_no_reminder(
          n, [&](int b, int e) { recorder.add(b, e); }, threaded);
      break;
    case Helper::NoRemainderIndexed:
      parallel_for_loop_no_reminder(
          n, 4u, [&](int b, int e, unsigned i) { recorder.add(b, e, i); }, threaded);
      break;
  }
}

std::vector<ChunkCase> chunkCases() {
  const Helper R = Helper::WithRemainder;
  const Helper N = Helper::NoRemainder;
  const Helper I = Helper::NoRemainderIndexed;
  // With four threads, parallel_for_loop gives four chunks of n / 4 and then a last chunk for the
  // rest: 10 gives 0-2 … 6-8 and 8-10, 3 gives four empty chunks at 0 and then 0-3, and 8 ends on
  // an empty 8-8. The no-remainder forms use chunks of n / 4 rounded up: 10 gives 3, 3, 3 and 1, 3
  // gives three chunks of one, and 0 gives no call.
  return {
      {"remainder_n10", R, 10, {{0, 2, 0}, {2, 4, 0}, {4, 6, 0}, {6, 8, 0}, {8, 10, 0}}},
      {"remainder_n3", R, 3, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 3, 0}}},
      {"remainder_n0", R, 0, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
      {"remainder_n8", R, 8, {{0, 2, 0}, {2, 4, 0}, {4, 6, 0}, {6, 8, 0}, {8, 8, 0}}},
      {"noRemainder_n10", N, 10, {{0, 3, 0}, {3, 6, 0}, {6, 9, 0}, {9, 10, 0}}},
      {"noRemainder_n9", N, 9, {{0, 3, 0}, {3, 6, 0}, {6, 9, 0}}},
      {"noRemainder_n3", N, 3, {{0, 1, 0}, {1, 2, 0}, {2, 3, 0}}},
      {"noRemainder_n0", N, 0, {}},
      {"indexed_n10", I, 10, {{0, 3, 0}, {3, 6, 1}, {6, 9, 2}, {9, 10, 3}}},
      {"indexed_n3", I, 3, {{0, 1, 0}, {1, 2, 1}, {2, 3, 2}}},
      {"indexed_n0", I, 0, {}},
  };
}

class ChunkingTest : public ::testing::TestWithParam<ChunkCase> {};

// Threaded chunks can finish in any order, so both lists are sorted before the comparison.
TEST_P(ChunkingTest, ThreadedRunsTheSameChunks) {
  const ScopedParallelThreadCount fourThreads(4);
  Recorder recorder;
  run(GetParam().helper, GetParam().n, true, recorder);
  std::vector<Chunk> expected = GetParam().expected;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(recorder.sorted(), expected);
}

// Unthreaded, the exact call order must match the list, and every call must come from this thread.
TEST_P(ChunkingTest, UnthreadedRunsEveryChunkOnTheCallerInIndexOrder) {
  const ScopedParallelThreadCount fourThreads(4);
  Recorder recorder;
  run(GetParam().helper, GetParam().n, false, recorder);
  EXPECT_TRUE(recorder.allOnCaller());
  EXPECT_EQ(recorder.inCallOrder(), GetParam().expected);
}

// The name generator turns each case's name into the name of its test instance.
INSTANTIATE_TEST_SUITE_P(FourThreads, ChunkingTest, ::testing::ValuesIn(chunkCases()),
                         [](const auto& info) { return info.param.name; });

// Scopes nest: the inner count overrides the outer one, leaving a scope restores the count before
// it, and the last exit restores the machine count.
TEST(ParallelThreadCount, ScopesOverrideAndRestore) {
  const unsigned machine = parallelThreadCount();
  {
    const ScopedParallelThreadCount outer(3);
    EXPECT_EQ(parallelThreadCount(), 3u);
    {
      const ScopedParallelThreadCount inner(5);
      EXPECT_EQ(parallelThreadCount(), 5u);
    }
    EXPECT_EQ(parallelThreadCount(), 3u);
  }
  EXPECT_EQ(parallelThreadCount(), machine);
}

// A helper thread that throws must not end the process: the exception comes
// back on the calling thread once every thread has finished.
struct FailureCase {
  std::string name;
  Helper helper;
};

class ThreadFailureTest : public ::testing::TestWithParam<FailureCase> {};

// For n = 10, the remainder form's chunks begin at 0, 2, 4, 6 and 8, so only the one at 2 throws
// and four finish. The no-remainder chunks begin at 0, 3, 6 and 9, so only the one at 3 throws and
// three finish. The sleep keeps the other chunks running when the throw happens, so the count
// shows the call waited for them.
TEST_P(ThreadFailureTest, BadAllocOnAHelperThreadIsRethrownAfterTheJoin) {
  const ScopedParallelThreadCount fourThreads(4);
  std::atomic<int> finished{0};
  const auto body = [&](int begin, int) {
    if (begin == 3 || begin == 2) throw std::bad_alloc();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ++finished;
  };
  const auto call = [&] {
    if (GetParam().helper == Helper::WithRemainder) {
      parallel_for_loop(10, body, true);
    } else if (GetParam().helper == Helper::NoRemainder) {
      parallel_for_loop_no_reminder(10, body, true);
    } else {
      parallel_for_loop_no_reminder(
          10, 4u, [&](int b, int e, unsigned) { body(b, e); }, true);
    }
  };
  EXPECT_THROW(call(), std::bad_alloc);
  // Every other chunk ran to its end before the call returned.
  EXPECT_EQ(finished.load(), GetParam().helper == Helper::WithRemainder ? 4 : 3);
}

// Every non-empty chunk throws: four in either form for n = 8, while the remainder form's empty
// 8-8 chunk does not. Exactly one runtime_error must come out.
TEST_P(ThreadFailureTest, OnlyTheFirstOfSeveralExceptionsIsRethrown) {
  const ScopedParallelThreadCount fourThreads(4);
  const auto body = [](int begin, int end) {
    if (begin != end) throw std::runtime_error("chunk failed");
  };
  try {
    if (GetParam().helper == Helper::WithRemainder) {
      parallel_for_loop(8, body, true);
    } else if (GetParam().helper == Helper::NoRemainder) {
      parallel_for_loop_no_reminder(8, body, true);
    } else {
      parallel_for_loop_no_reminder(
          8, 4u, [&](int b, int e, unsigned) { body(b, e); }, true);
    }
    // Reached only if the call returned without throwing.
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "chunk failed");
  }
}

INSTANTIATE_TEST_SUITE_P(AllHelpers, ThreadFailureTest,
                         ::testing::Values(FailureCase{"withRemainder", Helper::WithRemainder},
                                           FailureCase{"noRemainder", Helper::NoRemainder},
                                           FailureCase{"noRemainderIndexed", Helper::NoRemainderIndexed}),
                         [](const auto& info) { return info.param.name; });

// The chunk beginning at 8 is the remainder chunk 8-10. The count of 4 shows that all four other
// chunks ended before the exception left the call.
TEST(ParallelForLoop, AnExceptionOnTheCallerStillJoinsTheThreads) {
  const ScopedParallelThreadCount fourThreads(4);
  std::atomic<int> finished{0};
  EXPECT_THROW(parallel_for_loop(
                   10,
                   [&](int begin, int) {
                     if (begin == 8) throw std::logic_error("remainder failed");
                     std::this_thread::sleep_for(std::chrono::milliseconds(20));
                     ++finished;
                   },
                   true),
               std::logic_error);
  EXPECT_EQ(finished.load(), 4);
}

// The chunk beginning at 4 reads address 0. The caller must catch that fault as a thrown int equal
// to SIGSEGV.
TEST(ParallelForLoop, AFaultOnAHelperThreadComesBackAsTheSignalNumber) {
  const ScopedParallelThreadCount fourThreads(4);
  try {
    parallel_for_loop_no_reminder(
        8,
        [](int begin, int) {
          if (begin == 4) readAddress(0);
        },
        true);
    FAIL() << "no exception";
  } catch (int signal) {
    EXPECT_EQ(signal, SIGSEGV);
  }
}

// Eight items on four threads make four chunks of two. With one shared copy, calls would grow to
// 2, 4, 6 and 8 for a total of 20. With a copy per thread, each adds 2, for 8.
TEST(ParallelForLoop, EachThreadGetsItsOwnCopyOfTheCallable) {
  const ScopedParallelThreadCount fourThreads(4);
  std::atomic<int> total{0};
  // A mutable callable with state of its own: each copy counts from zero.
  parallel_for_loop_no_reminder(
      8,
      [&total, calls = 0](int begin, int end) mutable {
        calls += end - begin;
        total += calls;
      },
      true);
  EXPECT_EQ(total.load(), 8);
}

// Leaves counted by a loop over 16 items whose chunks each start such a loop
// `depth` levels further down: 16^(depth + 1).
uint64_t NestedLeaves(int depth) {
  std::atomic<uint64_t> leaves{0};
  parallel_for_loop_no_reminder(
      16,
      [&](int begin, int end) {
        for (int i = begin; i < end; ++i) leaves += depth == 0 ? 1 : NestedLeaves(depth - 1);
      },
      true);
  return leaves.load();
}

// Loops started inside chunks keep every pool thread busy while they wait:
// the threads that start them must run their chunks themselves.
TEST(ChunkPool, LoopsStartedInsideChunksEnd) { EXPECT_EQ(NestedLeaves(3), uint64_t{1} << 16); }

// Twelve threads each call NestedLeaves(1), worth 256, ten times. The jthreads join when the block
// ends, before the check reads leaves.
TEST(ChunkPool, LoopsStartedFromManyThreadsAtOnceEnd) {
  std::vector<uint64_t> leaves(12);
  {
    std::vector<std::jthread> callers;
    for (size_t c = 0; c < leaves.size(); ++c) {
      callers.emplace_back([&leaves, c] {
        for (int k = 0; k < 10; ++k) leaves[c] += NestedLeaves(1);
      });
    }
  }
  EXPECT_EQ(leaves, std::vector<uint64_t>(leaves.size(), 10 * 256));
}

// The inner parallel_for_loop(8) on eight threads has chunks beginning at 0 to 7, so inner 2
// exists. The exception must cross both loop levels.
TEST(ChunkPool, AnExceptionInANestedLoopReachesTheOuterCaller) {
  // Eight chunks of one item, so that one of them begins at 5.
  const ScopedParallelThreadCount eightThreads(8);
  EXPECT_THROW(parallel_for_loop_no_reminder(
                   8,
                   [](int begin, int) {
                     parallel_for_loop(
                         8,
                         [begin](int inner, int) {
                           if (begin == 5 && inner == 2) throw std::out_of_range("nested chunk failed");
                         },
                         true);
                   },
                   true),
               std::out_of_range);
}

// A thread started for one loop takes part in that loop only; the pool's
// threads take part in loop after loop.
TEST(ChunkPool, TheSameThreadsServeLoopAfterLoop) {
  // The skip message ties fewer than two of these threads to having no helper threads to observe.
  if (parallel::threadCount() < 2) GTEST_SKIP() << "a process on one CPU has no helper threads";
  const ScopedParallelThreadCount eightThreads(8);
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> mostLoopsOfOneHelper{0};
  for (int loop = 0; loop < 40; ++loop) {
    parallel_for_loop_no_reminder(
        8,
        [&, loop](int, int) {
          // These thread_local counters last across all 40 loops, so loopsSeen counts the distinct
          // loops in which this thread ran a chunk.
          thread_local int lastLoop = -1;
          thread_local int loopsSeen = 0;
          if (lastLoop != loop) ++loopsSeen;
          lastLoop = loop;
          if (std::this_thread::get_id() != caller) {
            int seen = mostLoopsOfOneHelper.load();
            // Raises the shared maximum to loopsSeen. On failure compare_exchange_weak reloads
            // seen, and the loop stops once seen is at least loopsSeen.
            while (seen < loopsSeen && !mostLoopsOfOneHelper.compare_exchange_weak(seen, loopsSeen)) {
            }
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        true);
  }
  // A value above 1 means one helper thread took chunks in at least two different loops.
  EXPECT_GT(mostLoopsOfOneHelper.load(), 1);
}

}  // namespace

}  // namespace volcore
