// isWordWrong called directly on plain byte strings, each held in a heap
// block of exactly its size so that AddressSanitizer catches a read outside
// it: the run counter over the word's bytes, whatever they are.
#define main typo_check_main
#include "typo_check/main.cpp"
#undef main

#include <gtest/gtest.h>

#include <string>

#include "exact_copy.h"
#include "run_program.h"

namespace {

using testing_support::ExactCopy;
using testing_support::repeatToSize;
using testing_support::RowName;
using namespace std::string_literals;

struct WordCase {
  const char* name;
  std::string word;
  bool wrong;
};

class IsWordWrongTest : public ::testing::TestWithParam<WordCase> {};

TEST_P(IsWordWrongTest, TrueForFiveCountedCharactersInARow) {
  const ExactCopy word(GetParam().word);
  EXPECT_EQ(isWordWrong(word.view()), GetParam().wrong);
}

INSTANTIATE_TEST_SUITE_P(
    Words, IsWordWrongTest,
    ::testing::Values(
        WordCase{"Empty", "", false}, WordCase{"OneCounted", "x", false},
        WordCase{"FourAreNotEnough", "psst", false}, WordCase{"FiveAre", "pssst", true},
        WordCase{"RunAtTheStart", "pssstaaaa", true}, WordCase{"RunAtTheEnd", "strengths", true},
        WordCase{"VowelAfterFour", "bcdfa", false}, WordCase{"CommaResets", "tsk,tsk", false},
        WordCase{"FullStopResets", "xyz.xyz", false},
        WordCase{"UppercaseVowelsCount", "QUEUE", true},
        WordCase{"WhitespaceInsideCounts", "a \t\r\nb", true},
        WordCase{"NulAndHighBytesCount", "\0\xff\x80\x01z"s, true},
        WordCase{"ResetEveryFourthByte", repeatToSize("bcda", 4000), false},
        WordCase{"RunInALongWord", repeatToSize("bcda", 4000) + "bcdfg", true}),
    RowName());

}  // namespace

#ifdef TYPO_CHECK_MASKS
namespace {

struct ClassifierCase {
  const char* name;
  Classifier classify;
  bool needsAvx2;
};

class ClassificationTest : public ::testing::TestWithParam<ClassifierCase> {};

// Every one of the 256 byte values, at every place of a block, gets the
// masks that the byte table gives it.
TEST_P(ClassificationTest, AgreesWithTheByteTableForEveryByteAtEveryPlace) {
  if (GetParam().needsAvx2 && !hasAvx2()) GTEST_SKIP() << "this processor has no AVX2";
  for (unsigned rotation = 0; rotation < 256; ++rotation) {
    std::array<char, 64> block{};
    for (unsigned i = 0; i < 64; ++i) block[i] = static_cast<char>((i + rotation) & 0xff);
    const Masks masks = GetParam().classify(block.data());
    for (unsigned i = 0; i < 64; ++i) {
      const unsigned char byteClass = BYTE_CLASS[(i + rotation) & 0xff];
      EXPECT_EQ((masks.space >> i & 1) != 0, (byteClass & SPACE) != 0)
          << "byte " << ((i + rotation) & 0xff) << " at " << i;
      EXPECT_EQ((masks.counted >> i & 1) != 0, byteClass == 0)
          << "byte " << ((i + rotation) & 0xff) << " at " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Variants, ClassificationTest,
                         ::testing::Values(ClassifierCase{"Sse2", classifySse2, false},
                                           ClassifierCase{"Avx2", classifyAvx2, true}),
                         RowName());

}  // namespace
#endif
