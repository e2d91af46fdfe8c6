#include "common/CallOrder.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace bitmap {
namespace {

// The places that ran, in the order they ran; only written from inside a turn.
class CallOrderTest : public ::testing::Test {
 protected:
  auto record(std::string name) {
    return [this, name] { ran_.push_back(name); };
  }

  CallOrder order_;
  std::vector<std::string> ran_;
};

TEST_F(CallOrderTest, WorkRunsInTicketOrderWhateverOrderItsThreadsStart) {
  std::vector<CallOrder::Ticket> tickets;
  for (int i = 0; i < 8; ++i) tickets.push_back(order_.take());
  std::vector<std::thread> threads;
  for (int i = 7; i >= 0; --i) {
    threads.emplace_back([&, i] { tickets[i].runInTurn(record(std::to_string(i))); });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(ran_, (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7"}));
}

// A ticket whose work never runs (its worker was dropped) finishes when it is
// destroyed, at the front of the line or behind it.
TEST_F(CallOrderTest, ADroppedTicketHoldsNothingUp) {
  std::optional<CallOrder::Ticket> first(order_.take());
  std::optional<CallOrder::Ticket> second(order_.take());
  CallOrder::Ticket third = order_.take();
  CallOrder::Ticket fourth = order_.take();
  std::thread waitingThird([&] { third.runInTurn(record("third")); });
  std::thread waitingFourth([&] { fourth.runInTurn(record("fourth")); });
  second.reset();
  first.reset();
  waitingThird.join();
  waitingFourth.join();
  EXPECT_EQ(ran_, (std::vector<std::string>{"third", "fourth"}));
}

TEST_F(CallOrderTest, WorkThatThrowsStillLetsTheNextOneGo) {
  CallOrder::Ticket failing = order_.take();
  CallOrder::Ticket next = order_.take();
  EXPECT_THROW(failing.runInTurn([] { throw std::runtime_error("analysis failed"); }), std::runtime_error);
  next.runInTurn(record("next"));
  EXPECT_EQ(ran_, std::vector<std::string>{"next"});
}

TEST_F(CallOrderTest, AStepRunsAtOnceWhenNothingIsAhead) {
  order_.run(record("step"));
  EXPECT_EQ(ran_, std::vector<std::string>{"step"});
  order_.take().runInTurn(record("after"));
  EXPECT_EQ(ran_, (std::vector<std::string>{"step", "after"}));
}

// A step behind a ticket runs once that ticket is done, on the thread that
// finished it, and before the tickets taken after the step.
TEST_F(CallOrderTest, AStepWaitsForTheTicketsAheadAndHoldsUpThoseBehind) {
  CallOrder::Ticket ahead = order_.take();
  std::thread::id stepThread;
  order_.run([&] {
    stepThread = std::this_thread::get_id();
    ran_.push_back("step");
  });
  EXPECT_TRUE(ran_.empty());
  CallOrder::Ticket behind = order_.take();
  std::thread later([&] { behind.runInTurn(record("behind")); });
  std::thread::id aheadThread;
  std::thread finisher([&] {
    aheadThread = std::this_thread::get_id();
    ahead.runInTurn(record("ahead"));
  });
  finisher.join();
  later.join();
  EXPECT_EQ(ran_, (std::vector<std::string>{"ahead", "step", "behind"}));
  EXPECT_EQ(stepThread, aheadThread);
}

}  // namespace
}  // namespace bitmap
