// The harness's own guard: a run that ends is never taken for one that ran
// out of time, however its end falls against the guard's wait, and a run
// that does run out of time is killed and said to be.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <stop_token>
#include <thread>

#include "run_program.h"

namespace {

using testing_support::GuardWait;
using testing_support::waitForStopOrLimit;
using namespace std::chrono_literals;

// Far beyond any test's time limit: a wait that ends is ended by its stop.
constexpr auto NEVER = std::chrono::hours(24);

TEST(WallTimeGuardTest, AStopBeforeTheWaitIsAStop) {
  std::stop_source source;
  source.request_stop();
  EXPECT_EQ(waitForStopOrLimit(source.get_token(), NEVER), GuardWait::Stopped);
}

// The stop comes after the wait's first look and before it blocks, as when
// the program ends just as the guard starts: the condition variable's wait
// then returns false, as for a time-out.
TEST(WallTimeGuardTest, AStopJustBeforeTheWaitBlocksIsAStop) {
  std::stop_source source;
  EXPECT_EQ(waitForStopOrLimit(source.get_token(), NEVER, [&source] { source.request_stop(); }),
            GuardWait::Stopped);
}

TEST(WallTimeGuardTest, AStopFromAnotherThreadIsAStop) {
  std::stop_source source;
  std::jthread stopper([&source] { source.request_stop(); });
  EXPECT_EQ(waitForStopOrLimit(source.get_token(), NEVER), GuardWait::Stopped);
}

TEST(WallTimeGuardTest, NoStopIsATimeOut) {
  const std::stop_source source;
  EXPECT_EQ(waitForStopOrLimit(source.get_token(), 1ms), GuardWait::TimedOut);
}

// A program still running at its limit is killed, and the outcome says so.
TEST(WallTimeGuardTest, AProgramPastItsLimitIsKilled) {
  testing_support::Invocation invocation;
  invocation.args = {"60"};
  invocation.wallSecondsLimit = 1;
  const testing_support::Outcome run = testing_support::runProgram("/bin/sleep", invocation);
  EXPECT_EQ(run.status, 128 + SIGKILL);
  EXPECT_EQ(run.err, "[killed by the test after its wall-time limit]");
}

}  // namespace
