// splitWord and the consonant test called directly on plain byte strings,
// each held in a heap block of exactly its size so that AddressSanitizer
// catches a read outside it.  Then every scan held to the word loop, and the
// classifications to the byte table.
#define main consonant_scan_main
#include "consonant_scan/main.cpp"
#undef main

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classification.h"
#include "exact_copy.h"
#include "run_program.h"
#include "scan_agreement.h"

namespace {

using testing_support::ExactCopy;
using testing_support::RowName;
using namespace std::string_literals;

struct SplitCase {
  const char* name;
  std::string word;
  std::vector<std::string> tokens;
};

class SplitWordTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitWordTest, GivesTheMaximalRunsOfNonDelimitersInOrder) {
  const ExactCopy word(GetParam().word);
  TokenList tokens{"left over from the word before"};
  splitWord(word.view(), tokens);
  std::vector<std::string> got(tokens.begin(), tokens.end());
  EXPECT_EQ(got, GetParam().tokens);
  for (const std::string_view token : tokens) {  // views into the word itself
    EXPECT_GE(token.data(), word.view().data());
    EXPECT_LE(token.data() + token.size(), word.view().data() + word.view().size());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Words, SplitWordTest,
    ::testing::Values(
        SplitCase{"Empty", "", {}}, SplitCase{"NoDelimiter", "strength", {"strength"}},
        SplitCase{"OnlyDelimiters", "12,345.67", {}}, SplitCase{"QuotedQuestionMark", "\"?\"", {}},
        SplitCase{"OneCharacter", "x", {"x"}}, SplitCase{"OneDelimiter", ".", {}},
        SplitCase{"OnlyTheFirstIsNoDelimiter", "x...", {"x"}},
        SplitCase{"OnlyTheLastIsNoDelimiter", "...x", {"x"}},
        SplitCase{"LeadingAndTrailingDelimiters", "((pssst)).,", {"pssst"}},
        SplitCase{"RunOfDelimitersBetweenTwoPieces", "ab;:!?cd", {"ab", "cd"}},
        SplitCase{"DigitsCut", "ab1cd2024ef", {"ab", "cd", "ef"}},
        SplitCase{"Apostrophe", "don't", {"don", "t"}},
        SplitCase{"HyphenAndSlashStayInside", "well-known/odd", {"well-known/odd"}},
        SplitCase{"SpaceAndLineFeedCut", "a b\nc", {"a", "b", "c"}},
        SplitCase{"TabAndCarriageReturnStayInside", "a\tb\rc", {"a\tb\rc"}},
        SplitCase{"HighAndNulBytesStayInside", "\xd0\xb6\0\xff,z"s, {"\xd0\xb6\0\xff"s, "z"}},
        SplitCase{"LongWordOfManyTokens",
                  "ab,cd,ef,gh,ij,kl,mn,op,qr,st,uv,wx,yz,ab,cd,ef,gh,ij",
                  {"ab", "cd", "ef", "gh", "ij", "kl", "mn", "op", "qr", "st", "uv", "wx", "yz",
                   "ab", "cd", "ef", "gh", "ij"}}),
    RowName());

// Every one of the 22 delimiters cuts, and no other byte does.
TEST(SplitWordTest, CutsAtExactlyTheTwentyTwoDelimiters) {
  int cutting = 0;
  for (int byte = 0; byte < 256; ++byte) {
    const ExactCopy word("ab"s + static_cast<char>(byte) + "cd");
    TokenList tokens;
    splitWord(word.view(), tokens);
    const bool cuts = tokens.size() == 2;
    EXPECT_EQ(cuts, WORD_DELIMITERS.find(static_cast<char>(byte)) != std::string_view::npos)
        << "byte " << byte;
    cutting += cuts ? 1 : 0;
  }
  EXPECT_EQ(cutting, 22);
}

struct TokenCase {
  const char* name;
  std::string token;
  bool passes;
};

class ConsonantTestTest : public ::testing::TestWithParam<TokenCase> {};

TEST_P(ConsonantTestTest, PassesFiveOrMoreConsonantCharacters) {
  const ExactCopy token(GetParam().token);
  EXPECT_EQ(isConsonantToken(token.view()), GetParam().passes);
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, ConsonantTestTest,
    ::testing::Values(TokenCase{"Empty", "", false}, TokenCase{"FourAreNotEnough", "psst", false},
                      TokenCase{"FiveAre", "pssst", true},
                      TokenCase{"YIsAConsonant", "rhythm", true},
                      TokenCase{"LowercaseVowelAnywhere", "bcdfga", false},
                      TokenCase{"UppercaseLetterAnywhere", "bcdfgH", false},
                      TokenCase{"UppercaseConsonantsDoNotCount", "PSSST", false},
                      TokenCase{"HyphenCounts", "brr-brr", true},
                      TokenCase{"ControlAndNulBytesCount", "\x01\x02\0bc"s, true},
                      TokenCase{"HighBytesCountOnePerByte", "\xd0\xb6\xd0\xb6\xd0", true},
                      TokenCase{"LongToken", std::string(100000, 'z'), true},
                      TokenCase{"LongTokenSpoiledAtItsEnd", std::string(100000, 'z') + "a", false}),
    RowName());

}  // namespace

#ifdef CONSONANT_SCAN_MASKS
namespace {

class ClassificationTest : public ::testing::TestWithParam<testing_support::ClassifierCase<Masks>> {
};

TEST_P(ClassificationTest, AgreesWithTheByteTableForEveryByteAtEveryPlace) {
  testing_support::expectEveryByteAtEveryPlace<Masks>(
      GetParam(), hasAvx2(), BYTE_CLASS,
      {{"cut", &Masks::cut, [](unsigned char c) { return (c & (SPACE | DELIMITER)) != 0; }},
       {"consonant", &Masks::consonant, [](unsigned char c) { return c == 0; }}});
}

INSTANTIATE_TEST_SUITE_P(
    Variants, ClassificationTest,
    ::testing::Values(testing_support::ClassifierCase<Masks>{"Sse2", classifySse2, false},
                      testing_support::ClassifierCase<Masks>{"Avx2", classifyAvx2, true}),
    RowName());

}  // namespace
#endif

namespace {

template <int (*scan)(InputFile&, FieldBuffer&)>
constexpr auto runScan = testing_support::runScan<StandardOutput, FieldBuffer, InputFile, scan>;

constexpr auto wordLoop = runScan<scanWordByWord<InputFile, FieldBuffer>>;

class ScanAgreementTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ScanAgreementTest, EveryScanPrintsWhatTheWordLoopPrints) {
  std::vector<testing_support::NamedScan> scans = {{"word loop", wordLoop}};
#ifdef CONSONANT_SCAN_MASKS
  scans.push_back({"sse2", runScan<scanWithSse2>});
  if (hasAvx2()) scans.push_back({"avx2", runScan<scanWithAvx2>});
#endif
  testing_support::expectEveryScanAgrees(SEED_DIRECTORY, GetParam(), wordLoop, READ_SIZE, scans);
}

INSTANTIATE_TEST_SUITE_P(ReadSizes, ScanAgreementTest,
                         ::testing::ValuesIn(testing_support::READ_SIZES),
                         testing_support::ReadSizeName());

}  // namespace
