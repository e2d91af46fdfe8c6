#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Faults.h"
#include "frame/except.h"

namespace {

struct GuardCase {
  const char* name;
  void (*body)();
  bool endsNormally;
};

const GuardCase kGuardCases[] = {
    {"returns", [] {}, true},
    {"throws a standard exception", [] { throw std::runtime_error("boom"); }, false},
    {"throws a non-standard type", [] { throw 42.0; }, false},
    {"divides an integer by zero", [] { divideByZero(0); }, false},
    {"reads through a null pointer", [] { readAddress(0); }, false},
};

TEST(CrashGuard, ReportsWhetherTheBodyEndedNormally) {
  for (const GuardCase& c : kGuardCases) {
    // Twice in a row: the handlers stay in force after a trapped fault.
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(safeExecute(c.body), c.endsNormally) << c.name << ", round " << round;
    }
  }
}

TEST(CrashGuard, UnwindsTheBodyFramesOnAFault) {
  bool destroyed = false;
  struct Flag {
    bool* destroyed;
    ~Flag() { *destroyed = true; }
  };
  EXPECT_FALSE(safeExecute([&] {
    Flag flag{&destroyed};
    readAddress(8);
  }));
  EXPECT_TRUE(destroyed);
}

TEST(CrashGuard, CarriesHelperThreadFailuresBackToTheGuardedThread) {
  const std::vector<void (*)()> failures = {
      [] { throw std::runtime_error("helper"); },
      [] { readAddress(0); },
      [] { divideByZero(0); },
  };
  for (auto failure : failures) {
    const bool ok = safeExecute([&] {
      ThreadExceptionCarrier carrier;
      std::vector<std::thread> threads;
      for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
          carrier.run([&] {
            if (i == 2) failure();
          });
        });
      }
      for (auto& thread : threads) thread.join();
      carrier.rethrowIfAny();
    });
    EXPECT_FALSE(ok);
  }
}

TEST(CrashGuard, CarrierWithoutFailureRethrowsNothing) {
  ThreadExceptionCarrier carrier;
  std::thread([&] { carrier.run([] {}); }).join();
  EXPECT_NO_THROW(carrier.rethrowIfAny());
}

TEST(CrashGuardDeathTest, FaultOutsideAGuardedCallStillEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  installCrashGuard();
  EXPECT_DEATH(readAddress(0), "");
}

// A fault while an exception is already unwinding cannot be thrown: the
// process must end by the fault itself (the default action, or the report of
// a sanitizer's handler), not by std::terminate's abort.
TEST(CrashGuardDeathTest, FaultDuringUnwindingEndsTheProcessByTheFault) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct FaultsWhenDestroyed {
    ~FaultsWhenDestroyed() { readAddress(0); }
  };
  const auto endedByTheFault = [](int status) {
    return WIFSIGNALED(status) ? WTERMSIG(status) == SIGSEGV : WEXITSTATUS(status) != 0;
  };
  EXPECT_EXIT(safeExecute([] {
                FaultsWhenDestroyed faulty;
                throw std::runtime_error("unwinding");
              }),
              endedByTheFault, "SEGV|^$");
}

// After a trapped fault was caught, later faults on the same thread are
// trapped again, also inside a nested guarded call.
TEST(CrashGuard, TrapsAgainAfterACaughtFault) {
  for (int round = 0; round < 3; ++round) {
    EXPECT_FALSE(safeExecute([] {
      EXPECT_FALSE(safeExecute([] { readAddress(0); }));
      readAddress(0);
    }));
  }
}

}  // namespace
