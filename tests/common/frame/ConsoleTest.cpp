/*
 * Checks Console's printing and timing against captured standard output: how log joins its
 * arguments, the step markers, that the logEnabled switch silences printing but not timing, that
 * timers sum their laps and are forgotten after timeEnd, and that logTimers prints regardless of
 * the switch.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "frame/log.h"

namespace {

class ConsoleTest : public ::testing::Test {
 protected:
  // logEnabled is a shared static switch, so resetting it before and after each test keeps a test
  // that turns it off from silencing the tests after it.
  void SetUp() override { Console::logEnabled = true; }
  void TearDown() override { Console::logEnabled = true; }

  template <class Action>
  static std::string captured(Action&& action) {
    ::testing::internal::CaptureStdout();
    action();
    return ::testing::internal::GetCapturedStdout();
  }
};

TEST_F(ConsoleTest, LogJoinsArgumentsWithBlanksAndFloatsWithSixDecimals) {
  EXPECT_EQ(captured([] { Console::log("half", 0.5, 3, std::string("end")); }), "half 0.500000 3 end\n");
}

TEST_F(ConsoleTest, StepMarkers) {
  EXPECT_EQ(captured([] {
              Console::stepIn("Analyze");
              Console::stepOut("Analyze");
            }),
            "Analyze ---->\n<---- Analyze\n");
}

TEST_F(ConsoleTest, NothingPrintsWhileLoggingIsOff) {
  Console::logEnabled = false;
  double value = -1;
  const std::string out = captured([&] {
    Console::log("hidden", 1.0);
    Console::stepIn("hidden");
    Console::time("quiet");
    value = Console::timeEnd("quiet", "ms");
  });
  EXPECT_EQ(out, "");
  // Even while nothing is printed, timeEnd still measures and returns a time.
  EXPECT_GE(value, 0.0);
}

TEST_F(ConsoleTest, TimeEndReportsTheTimeSinceStartInTheUnitAsked) {
  Console::time("wait");
  Console::sleep(20);
  double value = 0;
  const std::string out = captured([&] { value = Console::timeEnd("wait", "ms"); });
  EXPECT_GE(value, 20.0);
  EXPECT_EQ(out.rfind("wait: ", 0), 0u) << out;
  EXPECT_NE(out.find("ms\n"), std::string::npos) << out;
}

// Two laps of 5 ms give at least 0.010 s. The 100 ms pause between timeStep and the next time must
// be left out, so the sum stays at least 0.100 s below the wall time since the first start.
TEST_F(ConsoleTest, TimeStepGathersLapsAndTimeEndReturnsTheirSum) {
  const auto start = std::chrono::system_clock::now();
  Console::time("laps");
  Console::sleep(5);
  Console::timeStep("laps");
  Console::sleep(100);  // between laps: not counted
  Console::time("laps");
  Console::sleep(5);
  Console::timeStep("laps");
  const double seconds = Console::timeEnd("laps", "s");
  const double sinceFirstStart = std::chrono::duration<double>(std::chrono::system_clock::now() - start).count();
  EXPECT_GE(seconds, 0.010);
  EXPECT_LE(seconds, sinceFirstStart - 0.100);
}

TEST_F(ConsoleTest, TimeEndForgetsTheTimer) {
  Console::time("once");
  Console::timeEnd("once", "ms");
  const std::string out = captured([] { Console::timeEnd("once", "ms"); });
  // The first timeEnd forgot the timer, so a second timeEnd finds none and prints "none" instead
  // of a time.
  EXPECT_EQ(out.rfind("once: none\n", 0), 0u) << out;
}

TEST_F(ConsoleTest, LogTimersPrintsTotalsWhateverTheSwitches) {
  Console::logEnabled = false;
  Console::time("total");
  Console::timeStep("total");
  const std::string out = captured([] { Console::logTimers(); });
  EXPECT_EQ(out.rfind("total ", 0), 0u) << out;
  // Ends the timer so that it is not left among Console's timers for later tests.
  Console::timeEnd("total", "ms");
}

}  // namespace
