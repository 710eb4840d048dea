// Linked into the tests of the programs built for AVX2: on a processor
// without what that build uses they would die of an illegal instruction, so
// every test is skipped instead, and says why.  The program itself tells: its
// source is compiled in, with its entry function renamed, for its check of
// the processor.
#include <gtest/gtest.h>

#include "processor_check.h"

#define main program_main
#include PROGRAM_SOURCE
#undef main

namespace {

// Skips each test as it starts, before its body can run, so that each is
// reported "[  SKIPPED ]" and ctest counts it skipped.  (A skip in a global
// set-up would leave every test unrun, and reported as passed.)
class SkipEveryTest : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override {
    GTEST_SKIP() << testing_support::NO_AVX2;
  }
};

class NeedsAvx2 : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!hasAvx2()) ::testing::UnitTest::GetInstance()->listeners().Append(new SkipEveryTest);
  }
};

[[maybe_unused]] ::testing::Environment* const NEEDS_AVX2 =
    ::testing::AddGlobalTestEnvironment(new NeedsAvx2);

}  // namespace
