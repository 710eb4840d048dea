// isWordWrong called directly on plain byte strings, each held in a heap
// block of exactly its size so that AddressSanitizer catches a read outside
// it: the run counter over the word's bytes, whatever they are.  Then every
// scan held to the word loop, and the classifications to the byte table.
#define main typo_check_main
#include "typo_check/main.cpp"
#undef main

#include <gtest/gtest.h>

#include <string>

#include "classification.h"
#include "exact_copy.h"
#include "run_program.h"
#include "scan_agreement.h"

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

class ClassificationTest : public ::testing::TestWithParam<testing_support::ClassifierCase<Masks>> {
};

TEST_P(ClassificationTest, AgreesWithTheByteTableForEveryByteAtEveryPlace) {
  testing_support::expectEveryByteAtEveryPlace<Masks>(
      GetParam(), hasAvx2(), BYTE_CLASS,
      {{"space", &Masks::space, [](unsigned char c) { return (c & SPACE) != 0; }},
       {"counted", &Masks::counted, [](unsigned char c) { return c == 0; }}});
}

INSTANTIATE_TEST_SUITE_P(
    Variants, ClassificationTest,
    ::testing::Values(testing_support::ClassifierCase<Masks>{"Sse2", classifySse2, false},
                      testing_support::ClassifierCase<Masks>{"Avx2", classifyAvx2, true}),
    RowName());

}  // namespace
#endif

namespace {

template <int (*scan)(InputFile&, LineBuffer&)>
constexpr auto runScan = testing_support::runScan<StandardOutput, LineBuffer, InputFile, scan>;

constexpr auto wordLoop = runScan<ParseOneFile<InputFile, LineBuffer>>;

class ScanAgreementTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ScanAgreementTest, EveryScanReportsWhatTheWordLoopReports) {
  std::vector<testing_support::NamedScan> scans = {{"word loop", wordLoop}};
#ifdef TYPO_CHECK_MASKS
  scans.push_back({"sse2", runScan<scanWithSse2>});
  if (hasAvx2()) scans.push_back({"avx2", runScan<scanWithAvx2>});
#endif
  testing_support::expectEveryScanAgrees(SEED_DIRECTORY, GetParam(), wordLoop, READ_SIZE, scans);
}

INSTANTIATE_TEST_SUITE_P(ReadSizes, ScanAgreementTest,
                         ::testing::ValuesIn(testing_support::READ_SIZES),
                         testing_support::ReadSizeName());

}  // namespace
