// The process's thread count from its CPUs, its cgroup's CPU limit and the
// VOLCORE_THREADS override.
#include <gtest/gtest.h>

#include <sched.h>

#include <string>

#include "parallel/ChunkRunner.h"

namespace {

struct CpuMaxCase {
  const char* text;
  unsigned cpus;
};

TEST(CpusOfCpuMax, QuotaOverPeriodRoundedUpOrNoLimit) {
  const CpuMaxCase cases[] = {
      {"200000 100000\n", 2}, {"150000 100000\n", 2}, {"50000 100000\n", 1},
      {"100000 100000", 1},   {"max 100000\n", 0},    {"", 0},
      {"0 100000\n", 0},      {"100000 0\n", 0},      {"100000\n", 0},
      {"garbage", 0},
  };
  for (const CpuMaxCase& c : cases) EXPECT_EQ(parallel::cpusOfCpuMax(c.text), c.cpus) << '"' << c.text << '"';
}

struct CountCase {
  unsigned cpus;
  unsigned quotaCpus;
  const char* override;
  unsigned count;
};

TEST(ThreadCountFor, CpusBoundedByTheQuotaOrSetByAValidOverride) {
  const CountCase cases[] = {
      {8, 0, nullptr, 8},  // the affinity mask alone
      {8, 2, nullptr, 2},  // a cgroup limit below it
      {2, 6, nullptr, 2},  // a cgroup limit above it
      {0, 0, nullptr, 1},  // never fewer than one
      {8, 2, "5", 5},      // the override replaces the cgroup limit
      {8, 0, "1", 1},      // one: no helpers
      {4, 0, "16", 4},     // but never above the CPUs of the mask
      {8, 3, "0", 3},      // ignored: not from 1 up
      {8, 3, "", 3},      {8, 3, "two", 3}, {8, 3, "2x", 3},
      {8, 3, "-2", 3},    {8, 3, " 2", 3},  {8, 3, "99999999999999999999999", 3},
  };
  for (const CountCase& c : cases) {
    EXPECT_EQ(parallel::threadCountFor(c.cpus, c.quotaCpus, c.override), c.count)
        << c.cpus << " CPUs, quota " << c.quotaCpus << ", override " << (c.override ? c.override : "none");
  }
}

TEST(ThreadCount, NeverMoreThanTheCpusTheProcessMayUse) {
  cpu_set_t mask;
  ASSERT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
  EXPECT_GE(parallel::threadCount(), 1u);
  EXPECT_LE(parallel::threadCount(), static_cast<unsigned>(CPU_COUNT(&mask)));
}

}  // namespace
