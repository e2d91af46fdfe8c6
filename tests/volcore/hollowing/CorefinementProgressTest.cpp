// The progress of a corefinement as time passes: the heartbeat that moves a
// stage's share forward between the stage's start and end, and the visitor
// that runs it from CGAL's hooks, also when a report throws (the job
// abandoned). A real corefinement that a report ends is tested with the
// union of whole bodies. No check depends on the machine's speed: the tests
// wait for reports rather than for a time.
#include <gtest/gtest.h>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Surface_mesh.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "hollowing/CorefinementSteps.h"
#include "hollowing/ShareHeartbeat.h"

namespace volcore {
namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using Surface = CGAL::Surface_mesh<Kernel::Point_3>;

// The shares reported, from any thread; Wait returns once `count` came.
struct Reports {
  std::mutex mutex;
  std::condition_variable added;
  std::vector<double> shares;

  void Add(double share) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      shares.push_back(share);
    }
    added.notify_all();
  }
  void Wait(size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    added.wait(lock, [&] { return shares.size() >= count; });
  }
  std::vector<double> Taken() {
    std::lock_guard<std::mutex> lock(mutex);
    return shares;
  }
};

TEST(ShareHeartbeat, ReportsRisingSharesInsideTheStageUntilStopped) {
  Reports reports;
  ShareHeartbeat heartbeat([&](double share) { reports.Add(share); });
  // Expected to last a moment only: the shares crowd towards the end, which
  // they never reach.
  heartbeat.Start(0.2, 0.5, 0.3);
  reports.Wait(4);
  heartbeat.Stop();
  const std::vector<double> shares = reports.Taken();
  for (size_t i = 0; i < shares.size(); ++i) {
    EXPECT_GT(shares[i], 0.2);
    EXPECT_LT(shares[i], 0.5);
    if (i > 0) EXPECT_GE(shares[i], shares[i - 1]);
  }
  // Nothing is reported once Stop returned.
  std::this_thread::sleep_for(3 * ShareHeartbeat::kInterval);
  EXPECT_EQ(reports.Taken().size(), shares.size());
}

TEST(ShareHeartbeat, EndsQuietlyOnceAReportThrows) {
  Reports reports;
  ShareHeartbeat heartbeat([&](double share) {
    reports.Add(share);
    throw 1;
  });
  heartbeat.Start(0, 1, 10);
  reports.Wait(1);
  std::this_thread::sleep_for(3 * ShareHeartbeat::kInterval);
  EXPECT_EQ(reports.Taken().size(), 1u);
  heartbeat.Stop();
}

// As many faces as make the first stage's guessed time longer than the
// heartbeat's interval.
constexpr size_t kManyFaces = 1'000'000;

TEST(CorefinementSteps, MovesAStagelessStretchForwardAndEndsWithTheWhole) {
  Reports reports;
  const std::function<void(double)> shareDone = [&](double share) { reports.Add(share); };
  CorefinementSteps<Surface> steps(shareDone, kManyFaces);
  // The hooks in CGAL's order: the search for crossing faces reports no step.
  steps.start_filtering_intersections();
  reports.Wait(4);
  steps.start_building_output();
  steps.end_building_output();
  const std::vector<double> shares = reports.Taken();
  EXPECT_EQ(shares.front(), 0);
  // Rising through the first stage without reaching its end, up to the
  // output's start.
  size_t output = 1;
  for (; output < shares.size() && shares[output] < CorefinementSteps<Surface>::kCoplanarFaces; ++output) {
    EXPECT_GT(shares[output], shares[output - 1]);
  }
  EXPECT_GE(output, 4u);
  ASSERT_LT(output, shares.size());
  EXPECT_EQ(shares[output], CorefinementSteps<Surface>::kOutput);
  EXPECT_EQ(shares.back(), 1);
  std::this_thread::sleep_for(3 * ShareHeartbeat::kInterval);
  EXPECT_EQ(reports.Taken().size(), shares.size());
}

TEST(CorefinementSteps, AnAbandonedJobStopsAtTheNextHookNotOnTheHeartbeat) {
  Reports reports;
  bool abandoned = false;
  struct Abandoned {};
  const std::function<void(double)> shareDone = [&](double share) {
    reports.Add(share);
    if (abandoned) throw Abandoned{};
  };
  CorefinementSteps<Surface> steps(shareDone, kManyFaces);
  steps.start_filtering_intersections();
  reports.Wait(2);
  // Set between reports: shareDone is called from one thread at a time.
  {
    std::lock_guard<std::mutex> lock(steps.shared->reporting);
    abandoned = true;
  }
  reports.Wait(3);
  EXPECT_THROW(steps.start_handling_edge_face_intersections(10), Abandoned);
}

}  // namespace
}  // namespace volcore
