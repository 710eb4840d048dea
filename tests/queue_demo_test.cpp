// queue_demo run as a user runs it: the transcript of the script for a few
// queue files, and the answer (an empty standard output, one line on standard
// error, exit status 1) when the queue cannot be loaded or the transcript written.
#include <gtest/gtest.h>

#include <string>

#include "run_program.h"

namespace {

using testing_support::CANNOT_DROP_PRIVILEGES;
using testing_support::expectEndedBySigpipe;
using testing_support::expectWriteError;
using testing_support::Invocation;
using testing_support::Outcome;
using testing_support::OUTPUT_FAILURES;
using testing_support::OutputFailure;
using testing_support::RowName;
using testing_support::runProgram;

struct TranscriptCase {
  const char* name;
  std::string queueFile;
  std::string transcript;
};

class TranscriptTest : public ::testing::TestWithParam<TranscriptCase> {};

TEST_P(TranscriptTest, RunsTheScript) {
  Invocation invocation;
  invocation.files = {{"Queue.txt", GetParam().queueFile}};
  invocation.args = {"ignored", "--arguments"};
  const Outcome run = runProgram(PROGRAM_PATH, invocation);
  EXPECT_EQ(run.out, GetParam().transcript);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
}

INSTANTIATE_TEST_SUITE_P(QueueFiles, TranscriptTest,
                         ::testing::Values(TranscriptCase{"WorkedExample", "5\n7,8,9\n",
                                                          "queque is: \n7\t8\t9\t0\t0\t\n"
                                                          "queque is: \n7\t8\t9\t15.5\t-6\t\n"
                                                          "Deleted value = 7\n"
                                                          "Deleted value = 8\n"
                                                          "queque is: \n0\t0\t9\t15.5\t-6\t\n"},
                                           TranscriptCase{"AlreadyFull", "2\n1.25,3\n",
                                                          "queque is: \n1.25\t3\t\n"
                                                          "the Queue is full. \n"
                                                          "the Queue is full. \n"
                                                          "queque is: \n1.25\t3\t\n"
                                                          "Deleted value = 1.25\n"
                                                          "Deleted value = 3\n"
                                                          "queque is: \n0\t0\t\n"},
                                           TranscriptCase{"CapacityOne", "1\n4\n",
                                                          "queque is: \n4\t\n"
                                                          "the Queue is full. \n"
                                                          "the Queue is full. \n"
                                                          "queque is: \n4\t\n"
                                                          "Deleted value = 4\n"
                                                          "the queue is empty. \n"
                                                          "Deleted value = 0\n"
                                                          "queque is: \n0\t\n"},
                                           TranscriptCase{"RoomForOne", "3\n1,2\n",
                                                          "queque is: \n1\t2\t0\t\n"
                                                          "the Queue is full. \n"
                                                          "queque is: \n1\t2\t15.5\t\n"
                                                          "Deleted value = 1\n"
                                                          "Deleted value = 2\n"
                                                          "queque is: \n0\t0\t15.5\t\n"}),
                         RowName());

struct LoadFailureCase {
  const char* name;
  std::string queueFile;  // written as Queue.txt, unless isDirectory
  std::string reason;
  bool isDirectory = false;
};

class LoadFailureTest : public ::testing::TestWithParam<LoadFailureCase> {};

TEST_P(LoadFailureTest, WritesNoTranscriptAndSaysWhy) {
  Invocation invocation;
  if (GetParam().isDirectory) {
    invocation.directories = {"Queue.txt"};
  } else {
    invocation.files = {{"Queue.txt", GetParam().queueFile}};
  }
  const Outcome run = runProgram(PROGRAM_PATH, invocation);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "queue_demo: Queue.txt: " + GetParam().reason + "\n");
  EXPECT_EQ(run.status, 1);
}

INSTANTIATE_TEST_SUITE_P(
    BadQueueFiles, LoadFailureTest,
    ::testing::Values(
        LoadFailureCase{"Directory", "", "the file is missing or cannot be read", true},
        LoadFailureCase{"Empty", "",
                        "no capacity could be read (the file must start with a whole number)"},
        LoadFailureCase{"OnlyWhitespace", " \t\r\n\n",
                        "no capacity could be read (the file must start with a whole number)"},
        LoadFailureCase{"BinaryBytes", "\x00\xff\x01\n1,2\n",
                        "no capacity could be read (the file must start with a whole number)"},
        LoadFailureCase{"BadValue", "3\n1,x\n", "a value is missing or is not a number"},
        LoadFailureCase{"NoValues", "3\n", "a value is missing or is not a number"},
        LoadFailureCase{"OutOfRange", "3\n1e999\n", "a value is outside the range of a double"},
        LoadFailureCase{"Negative", "-3\n1\n", "the capacity is negative"},
        LoadFailureCase{"AboveTheIntRange", "2147483648\n1\n",
                        "the capacity is larger than 2147483647"},
        LoadFailureCase{"TooMany", "1\n1,2\n", "there are more values than the capacity"}),
    RowName());

TEST(LoadFailureTest, MissingFile) {
  const Outcome run = runProgram(PROGRAM_PATH, Invocation{});
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "queue_demo: Queue.txt: the file is missing or cannot be read\n");
  EXPECT_EQ(run.status, 1);
}

// A read error anywhere before the end of the value list makes the file
// unreadable: a number cut short is never loaded as a whole one.  After the
// list, nothing more is read, so an error there changes nothing.
TEST(LoadFailureTest, ReadErrorBeforeTheEndOfTheValueListAtEveryOffset) {
  const std::string content = "5\n10,20\n";
  Invocation invocation;
  invocation.files = {{"Queue.txt", content}};
  const Outcome whole = runProgram(PROGRAM_PATH, invocation);
  ASSERT_EQ(whole.status, 0);
  for (std::size_t after = 0; after <= content.size(); ++after) {
    invocation.failReadName = "Queue.txt";
    invocation.failReadAfter = after;
    const Outcome run = runProgram(PROGRAM_PATH, invocation);
    if (after < content.size()) {  // up to and including the byte just after "20"
      EXPECT_EQ(run.out, "") << "readable: " << after;
      EXPECT_EQ(run.err, "queue_demo: Queue.txt: the file is missing or cannot be read\n")
          << "readable: " << after;
      EXPECT_EQ(run.status, 1) << "readable: " << after;
    } else {
      EXPECT_EQ(run.out, whole.out);
      EXPECT_EQ(run.status, 0);
    }
  }
}

TEST(LoadFailureTest, UnreadableFile) {
  Invocation invocation;
  invocation.unreadable = {"Queue.txt"};
  invocation.unprivileged = true;
  const Outcome run = runProgram(PROGRAM_PATH, invocation);
  if (run.status == CANNOT_DROP_PRIVILEGES) GTEST_SKIP() << "cannot run as an unprivileged user";
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "queue_demo: Queue.txt: the file is missing or cannot be read\n");
  EXPECT_EQ(run.status, 1);
}

TEST(LoadFailureTest, ValueListTooLongForTheMemoryLeft) {
  if (testing_support::UNDER_ADDRESS_SANITIZER) GTEST_SKIP() << "ASan needs the address space";
  Invocation invocation;
  // "1,1,1,...": a capacity of 1, then a value list of 80 MiB.
  invocation.generated = {{"Queue.txt", "1,", 80 << 20}};
  invocation.addressSpaceLimit = std::size_t{48} << 20;
  const Outcome run = runProgram(PROGRAM_PATH, invocation);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "queue_demo: Queue.txt: not enough memory for that capacity or value list\n");
  EXPECT_EQ(run.status, 1);
}

// However short memory is, a run that starts prints the whole transcript, or
// says that memory ran out and prints nothing; it is never ended by an
// abort, not even when there is no memory left to raise the loader's error.
TEST(LoadFailureTest, NoMemoryLimitEndsARunByASignal) {
  if (testing_support::UNDER_ADDRESS_SANITIZER) GTEST_SKIP() << "ASan needs the address space";
  Invocation invocation;
  invocation.files = {{"Queue.txt", "5\n7,8,9\n"}};
  const Outcome whole = runProgram(PROGRAM_PATH, invocation);
  for (const Outcome& run : testing_support::runUnderMemoryPressure(PROGRAM_PATH, invocation)) {
    if (run.status == 0) {
      EXPECT_EQ(run.out, whole.out);
    } else {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err,
                "queue_demo: Queue.txt: not enough memory for that capacity or value list\n");
    }
  }
}

TEST(OutputErrorTest, PipeClosedByItsReaderEndsTheRunBySigpipe) {
  Invocation invocation;
  invocation.files = {{"Queue.txt", "5\n7,8,9\n"}};
  expectEndedBySigpipe(PROGRAM_PATH, invocation);
}

class OutputErrorTest : public ::testing::TestWithParam<OutputFailure> {};

TEST_P(OutputErrorTest, LostTranscriptFailsTheRun) {
  Invocation invocation;
  invocation.files = {{"Queue.txt", "5\n7,8,9\n"}};
  expectWriteError(PROGRAM_PATH, "queue_demo", invocation, GetParam());
}

INSTANTIATE_TEST_SUITE_P(StandardOutput, OutputErrorTest, ::testing::ValuesIn(OUTPUT_FAILURES),
                         RowName());

// Once standard output fails, the script stops: the first display of a
// queue of 2147483647 slots does not go on formatting them for nothing,
// which would take far longer than the limit on processor time.
TEST(OutputErrorTest, TheScriptStopsAtTheFirstWriteError) {
  Invocation invocation;
  invocation.files = {{"Queue.txt", "2147483647\n1\n"}};
  invocation.cpuSecondsLimit = 10;
  expectWriteError(PROGRAM_PATH, "queue_demo", invocation, OUTPUT_FAILURES.at(0));
}

}  // namespace
