// Linked into the tests of the programs built for AVX2: on a processor
// without it they would die of an illegal instruction, so every test is
// skipped instead, and says why.
#include <gtest/gtest.h>

namespace {

class NeedsAvx2 : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "this processor has no AVX2";
  }
};

[[maybe_unused]] ::testing::Environment* const NEEDS_AVX2 =
    ::testing::AddGlobalTestEnvironment(new NeedsAvx2);

}  // namespace
