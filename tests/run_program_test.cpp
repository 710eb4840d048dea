// The harness itself: its wall-time guard's wait tells a stop from a
// time-out however the stop falls against it, and a run that does run out
// of time is killed and said to be; a table row's text is made only when
// its test runs, so that a test binary started for one test builds no
// other's.
#include "run_program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ostream>
#include <stop_token>
#include <string>
#include <thread>

namespace testing_support {
void PrintTo(GuardWait wait, std::ostream* os) {
  *os << (wait == GuardWait::Stopped ? "Stopped" : "TimedOut");
}
}  // namespace testing_support

namespace {

using testing_support::GuardWait;
using testing_support::Invocation;
using testing_support::Outcome;
using testing_support::Text;
using testing_support::waitForStopOrLimit;
using namespace std::chrono_literals;
using namespace std::string_literals;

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
  Invocation invocation;
  invocation.args = {"60"};
  invocation.wallSecondsLimit = 1;
  const Outcome run = testing_support::runProgram("/bin/sleep", invocation);
  EXPECT_EQ(run.status, 128 + SIGKILL);
  EXPECT_EQ(run.err, "[killed by the test after its wall-time limit]");
}

TEST(TextTest, ARecipeRunsOnlyWhenTheTextIsMade) {
  int made = 0;
  const Text text([&made] {
    ++made;
    return std::string(3, 'z');
  });
  const Text copy = text;  // as gtest copies a row
  EXPECT_EQ(made, 0);
  EXPECT_EQ(copy(), "zzz");
  EXPECT_EQ(made, 1);
}

TEST(TextTest, ALiteralIsKeptByteForByte) {
  EXPECT_EQ(Text("pssst")(), "pssst");
  EXPECT_EQ(Text("a\0b"s)(), "a\0b"s);
  EXPECT_EQ(Text("")(), "");
}

// ctest starts each test binary once for every test it holds: one that
// built its tables when it started would pay for that once a test.  With
// no test to run, each takes no more memory than a small program.
struct TestBinary {
  const char* name;
  const char* path;
};

void PrintTo(const TestBinary& binary, std::ostream* os) {
  *os << binary.name;
}

constexpr TestBinary TEST_BINARIES[] = {
#include "test_binaries.inc"
};

class StartUpTest : public ::testing::TestWithParam<TestBinary> {};

TEST_P(StartUpTest, BuildsNoTableWhenNoTestRuns) {
  Invocation invocation;
  invocation.args = {"--gtest_filter=NoSuchTest"};
  const Outcome run = testing_support::runProgram(GetParam().path, invocation);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_LT(run.maxResidentKiB, 64 << 10);
}

INSTANTIATE_TEST_SUITE_P(EveryTestBinary, StartUpTest, ::testing::ValuesIn(TEST_BINARIES),
                         testing_support::RowName());

}  // namespace
