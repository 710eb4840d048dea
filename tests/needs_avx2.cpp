// Linked into the tests of the programs built for AVX2: on a processor
// without what that build uses they would die of an illegal instruction, so
// every test is skipped instead, and says why (ctest counts it "Skipped").
// The program itself tells: its source is compiled in, with its entry
// function renamed, for its check of the processor.
#include <gtest/gtest.h>

#include "processor_check.h"

#define main program_main
#include PROGRAM_SOURCE
#undef main

namespace {

class NeedsAvx2 : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!hasAvx2()) GTEST_SKIP() << testing_support::NO_AVX2;
  }
};

[[maybe_unused]] ::testing::Environment* const NEEDS_AVX2 =
    ::testing::AddGlobalTestEnvironment(new NeedsAvx2);

}  // namespace
