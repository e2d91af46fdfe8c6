// Step traps and direct steps on real hardware faults: a trapped fault in a
// library call prints its label and lets the step go on (again and again),
// a direct step ends as a failure on the clipping library's exception or on
// an untrapped fault, and lets every other exception pass.
#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <string>
#include <vector>

#include "Faults.h"
#include "OperationSteps.h"

namespace flatkit {
namespace {

TEST(OperationSteps, StepTrapPrintsTheFaultAndTheStepGoesOn) {
  std::vector<std::string> calls;
  testing::internal::CaptureStdout();
  const bool ended = RunDirect([&] {
    StepTrap("first error", [&] {
      calls.push_back("first");
      readAddress(0);
      calls.push_back("after the fault");
    });
    StepTrap("second error", [&] {
      calls.push_back("second");
      divideByZero(0);
    });
    StepTrap("third error", [&] { calls.push_back("third"); });
  });
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(ended);
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_EQ(printed, "first error " + std::to_string(SIGSEGV) + "\nsecond error " + std::to_string(SIGFPE) + "\n");
}

TEST(OperationSteps, StepTrapLetsOtherExceptionsPass) {
  EXPECT_THROW(StepTrap("label", [] { throw std::runtime_error("not a fault"); }), std::runtime_error);
  EXPECT_THROW(StepTrap("label", [] { throw ClipperLib::clipperException("library"); }), ClipperLib::clipperException);
}

TEST(OperationSteps, RunDirectFailsOnTheLibrarysExceptionAndUntrappedFaults) {
  struct Row {
    const char* what;
    void (*step)();
    bool ended;
  };
  const std::vector<Row> rows = {
      {"returns", [] {}, true},
      {"the library throws", [] { throw ClipperLib::clipperException("Coordinate outside allowed range"); }, false},
      {"a fault outside any trap", [] { readAddress(0); }, false},
      {"a fault inside a trap", [] { StepTrap("trapped", [] { readAddress(0); }); }, true},
  };
  for (const Row& row : rows) {
    testing::internal::CaptureStdout();
    // Twice: a fault caught once is trapped again.
    EXPECT_EQ(RunDirect(row.step), row.ended) << row.what;
    EXPECT_EQ(RunDirect(row.step), row.ended) << row.what;
    testing::internal::GetCapturedStdout();
  }
  EXPECT_THROW(RunDirect([] { throw std::runtime_error("a Node-API error, say"); }), std::runtime_error);
}

}  // namespace
}  // namespace flatkit
