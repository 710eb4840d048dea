// splitWord and the consonant test called directly on plain byte strings,
// each held in a heap block of exactly its size so that AddressSanitizer
// catches a read outside it.  Then every scan held to the report of the
// oracle, whose rules are its own, the classifications to the byte table,
// and the check that chooses the scan to the processor's words.  The oracle
// and the other test support come before the program's source, so that they
// cannot call it.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "classification.h"
#include "exact_copy.h"
#include "fuzz/consonant_report.h"
#include "processor_check.h"
#include "run_program.h"
#include "scan_agreement.h"

#define main consonant_scan_main
#include "consonant_scan/main.cpp"
#undef main

namespace {

using testing_support::ExactCopy;
using testing_support::RowName;
using namespace std::string_literals;

// One row of the splitting table: word goes in as raw bytes, and tokens is the full expected
// result in order, so an extra, missing or empty piece fails the row.
struct SplitCase {
  const char* name;
  std::string word;
  std::vector<std::string> tokens;
};

// Rows of this fixture are registered as Words/SplitWordTest, so the plain TEST of the same suite
// name below does not clash with it.
class SplitWordTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitWordTest, GivesTheMaximalRunsOfNonDelimitersInOrder) {
  // The empty word still gets a heap block, of zero bytes, so reading even its first byte is
  // reported.
  const ExactCopy word(GetParam().word);
  // The list starts with a stale entry, so the comparison below also proves that splitWord
  // discards what the list held before, even when the new word yields no token.
  TokenList tokens{"left over from the word before"};
  splitWord(word.view(), tokens);
  // The tokens are views, so they are copied into strings to compare them by content; where they
  // point is checked separately below.
  std::vector<std::string> got(tokens.begin(), tokens.end());
  EXPECT_EQ(got, GetParam().tokens);
  for (const std::string_view token : tokens) {  // views into the word itself
    EXPECT_GE(token.data(), word.view().data());
    // A token may end exactly where the word ends, as in "...x", hence less or equal.
    EXPECT_LE(token.data() + token.size(), word.view().data() + word.view().size());
  }
}

// The s suffix on the row with a NUL byte keeps all six bytes of its word; a plain literal would
// stop at the NUL. Delimiters that touch produce no empty piece between them, so "ab;:!?cd" gives
// just "ab" and "cd".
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

// Every one of the 22 delimiters cuts, and no other byte does: the 22 as the
// program's description lists them, written out here rather than taken from
// the program.
TEST(SplitWordTest, CutsAtExactlyTheTwentyTwoDelimiters) {
  constexpr std::string_view DELIMITERS = " ,;:.\"!?()0123456789'\n";
  ASSERT_EQ(DELIMITERS.size(), 22U);
  for (int byte = 0; byte < 256; ++byte) {
    const std::string word = "ab"s + static_cast<char>(byte) + "cd";
    const ExactCopy copy(word);
    TokenList tokens;
    splitWord(copy.view(), tokens);
    const bool cuts = DELIMITERS.find(static_cast<char>(byte)) != std::string_view::npos;
    const std::vector<std::string> expected =
        cuts ? std::vector<std::string>{"ab", "cd"} : std::vector<std::string>{word};
    EXPECT_EQ(std::vector<std::string>(tokens.begin(), tokens.end()), expected) << "byte " << byte;
  }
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

// The limit is counted in bytes: "psst" has four and fails, "pssst" has five and passes, and the
// high-byte row passes with five bytes although they are not five characters. One vowel or
// uppercase letter rejects a token however many consonants it has. The 100000 z's followed by an a
// show that the answer cannot be given as soon as five consonants are seen.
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

namespace {

// Asked for more room than any state has, the field buffer stops the run
// with an internal error rather than write past itself.
TEST(FieldBufferTest, StopsTheRunRatherThanGiveLessRoomThanAsked) {
  StandardOutput out(memory_io::outputFd());
  FieldBuffer fields(out, FieldBuffer::LEAST_CAPACITY);
  // The field is 100 bytes longer than the whole buffer, so the request for room that follows
  // comes after a write that could not fit at once.
  fields.writeField(std::string(FieldBuffer::LEAST_CAPACITY + 100, 'z'));
  const char* to = fields.makeRoom(fields.cursor(), FieldBuffer::LEAST_CAPACITY);
  EXPECT_GE(fields.limit() - to, std::ptrdiff_t{FieldBuffer::LEAST_CAPACITY});
  // The death test makes this call in a child process, so the exit does not end the test program.
  // A single byte over the capacity must already trigger it.
  EXPECT_EXIT(fields.makeRoom(fields.cursor(), FieldBuffer::LEAST_CAPACITY + 1),
              ::testing::ExitedWithCode(INTERNAL_ERROR),
              "^consonant_scan: internal error: no room in the output buffer\n$");
}

// Fields that fill the buffer to its last byte, as the word loop writes them:
// the line end goes out in a write of its own, after what is held, and no
// write is longer than the buffer.  The block is allocated at exactly its
// capacity, so AddressSanitizer sees a byte stored past it.
TEST(FieldBufferTest, LineEndAfterAnExactlyFullBufferGoesOutOnItsOwn) {
  constexpr std::size_t CAPACITY = 4096;
  // A field is 10 bytes, or the token when it is longer: 408 short fields and
  // one of 16 bytes fill the buffer.  The tokens lie in a text with room
  // after them, since a short field is copied in one fixed-size move.
  const std::string text = "bcdfghjklmnpqrst" + std::string(64, ' ');
  const std::string_view tokens(text);
  memory_io::clearOutput();
  StandardOutput out(memory_io::outputFd());
  FieldBuffer fields(out, CAPACITY);
  for (int field = 0; field < 408; ++field) fields.writeField(tokens.substr(0, 5));
  fields.writeField(tokens.substr(0, 16));
  fields.endLine();
  fields.flush();
  EXPECT_TRUE(memory_io::output() ==
              testing_support::repeatToSize("     bcdfg", 4080) + "bcdfghjklmnpqrst\n");
  EXPECT_EQ(memory_io::writeSizes(), (std::vector<std::size_t>{CAPACITY, 1}));
}

}  // namespace

#ifdef CONSONANT_SCAN_MASKS
namespace {

bool endsAToken(char c) {
  return consonant_oracle::WHITESPACE.find(c) != std::string_view::npos ||
         consonant_oracle::DELIMITERS.find(c) != std::string_view::npos;
}

class ClassificationTest : public ::testing::TestWithParam<testing_support::ClassifierCase<Masks>> {
};

TEST_P(ClassificationTest, AgreesWithTheRulesForEveryByteAtEveryPlace) {
  testing_support::expectEveryByteAtEveryPlace<Masks>(
      GetParam(), hasAvx2(),
      {{"cut", &Masks::cut, endsAToken}, {"consonant", &Masks::consonant, [](char c) {
                                            return !endsAToken(c) &&
                                                   consonant_oracle::isConsonant(c);
                                          }}});
}

INSTANTIATE_TEST_SUITE_P(
    Variants, ClassificationTest,
    ::testing::Values(testing_support::ClassifierCase<Masks>{"Sse2", classifySse2, false},
                      testing_support::ClassifierCase<Masks>{"Avx2", classifyAvx2, true}),
    RowName());

}  // namespace
#endif

namespace {

// The check that chooses the avx2 scan: the LZCNT bit, which the compiler's
// own check does not name, held to rows; and the choice on this processor,
// held to what the kernel sees.
#ifdef CONSONANT_SCAN_MASKS
class LzcntCheckTest : public ::testing::TestWithParam<testing_support::LzcntRow> {};

TEST_P(LzcntCheckTest, IsBitFiveOfTheExtendedInformation) {
  EXPECT_EQ(tellsOfLzcnt(GetParam().extendedInfoEcx), GetParam().lzcnt);
}

INSTANTIATE_TEST_SUITE_P(Words, LzcntCheckTest, ::testing::ValuesIn(testing_support::LZCNT_ROWS),
                         RowName());
#endif

// Says which scan the program's default build runs here: this test is
// compiled with the program's source as the default build compiles it, for
// no one scan.
TEST(ScanChoiceTest, DefaultBuildRunsWhatTheKernelsFlagsAllow) {
#ifdef CONSONANT_SCAN_MASKS
  testing_support::expectTheScanThatTheFlagsAllow("consonant_scan", chosenScan(), hasAvx2());
#else
  testing_support::expectTheScanThatTheFlagsAllow("consonant_scan", chosenScan(), std::nullopt);
#endif
}

}  // namespace

namespace {

using testing_support::Destination;
using testing_support::repeatToSize;
using testing_support::ScanOutcome;
using testing_support::ScanSizes;

// The sizes that the rows take for the program's own: a read of 256 KiB,
// 256 KiB of output, and the least output buffer of 4096 bytes; and the
// longest token of 32 bytes whose field the scans copy fast.  Written here,
// not taken from the program, so that a change of the program's is seen by
// the test below rather than followed.
constexpr ScanSizes PRODUCTION{"TheProgramsSizes", 256 * 1024, 0, 256 * 1024};
constexpr std::size_t LEAST_OUTPUT = 4096;
constexpr std::size_t LONGEST_QUICK_TOKEN = 32;

TEST(TheProgramsSizesTest, AreTheOnesThatTheRowsAreWrittenFor) {
  EXPECT_EQ(READ_SIZE, PRODUCTION.read);
  EXPECT_EQ(OUTPUT_SIZE, PRODUCTION.output);
  EXPECT_EQ(FieldBuffer::LEAST_CAPACITY, LEAST_OUTPUT);
  EXPECT_EQ(FieldBuffer::QUICK_TOKEN, LONGEST_QUICK_TOKEN);
}

// What a scan prints of text when reading fails from failFrom on: the
// tokens before the failure, and not the one that it cuts short, which
// holds the bytes after the last whitespace or delimiter read.
std::string expectedReport(std::string_view text, std::optional<std::size_t> failFrom,
                           const ScanSizes&, bool) {
  if (!failFrom) return consonant_oracle::reportOfTheTokens(text);
  const std::string_view read = text.substr(0, *failFrom);
  const std::string cutting =
      std::string(consonant_oracle::WHITESPACE) + std::string(consonant_oracle::DELIMITERS);
  const std::size_t lastCut = read.find_last_of(cutting);
  return consonant_oracle::reportOfTheTokens(
      read.substr(0, lastCut == std::string_view::npos ? 0 : lastCut + 1));
}

// One whole scan of the file at path, with the program's own standard
// output, buffer and input file at the given sizes: what it writes.
// Into a pipe, every write is a piece of PIPE_BUF bytes at the most.
template <typename ScanCall>
ScanOutcome runScan(ScanCall scan, const char* path, const ScanSizes& sizes,
                    Destination destination) {
  memory_io::clearOutput();
  StandardOutput out(memory_io::outputFd());
  FieldBuffer fields(out, sizes.output);
  if (destination == Destination::Pipe) fields.writeInPiecesOf(PIPE_BUF);
  InputFile input(sizes.read);
  EXPECT_EQ(input.open(path, nullptr), InputFile::Opening::Opened);
  ScanOutcome outcome;
  outcome.error = scan(input, fields);
  fields.flush();
  outcome.out = memory_io::output();
  outcome.writes = memory_io::writeSizes();
  if (destination == Destination::Pipe) {
    for (const std::size_t size : outcome.writes) EXPECT_LE(size, std::size_t{PIPE_BUF});
  }
  return outcome;
}

// Every scan of the program, each a row of the tests below; the avx2 scan's
// rows are skipped on a processor that cannot run it.
std::vector<testing_support::Scan> everyScan() {
  std::vector<testing_support::Scan> scans = {
      {"word loop", "WordLoop", true, false,
       [](const char* path, const ScanSizes& sizes, Destination to) {
         return runScan(scanWordByWord<InputFile, FieldBuffer>, path, sizes, to);
       }}};
#ifdef CONSONANT_SCAN_MASKS
  scans.push_back(
      {"sse2", "Sse2", false, false, [](const char* path, const ScanSizes& sizes, Destination to) {
         return runScan(scanWithSse2, path, sizes, to);
       }});
  scans.push_back(
      {"avx2", "Avx2", false, true, [](const char* path, const ScanSizes& sizes, Destination to) {
         return runScan(scanWithAvx2, path, sizes, to);
       }});
#endif
  return scans;
}

bool canRun(const testing_support::Scan& scan) {
#ifdef CONSONANT_SCAN_MASKS
  return !scan.needsAvx2 || hasAvx2();
#else
  return !scan.needsAvx2;
#endif
}

const std::vector<Destination> DESTINATIONS = {Destination::File, Destination::Pipe};

// Every seed of the fuzz corpus after 0 to 63 spaces, at the program's sizes
// but for the read size; then at a few places with the smallest output, with
// reading failing halfway.
class CorpusAgreementTest
    : public ::testing::TestWithParam<std::tuple<testing_support::Scan, std::size_t>> {};

TEST_P(CorpusAgreementTest, PrintsWhatTheTokensGive) {
  const auto& [scan, readSize] = GetParam();
  if (!canRun(scan)) GTEST_SKIP() << testing_support::NO_AVX2;
  testing_support::expectTheCorpusAgrees(
      scan, expectedReport, SEED_DIRECTORY,
      ScanSizes{"TheProgramsSizes", readSize, 0, PRODUCTION.output},
      ScanSizes{"TheLeast", readSize, 0, LEAST_OUTPUT}, DESTINATIONS);
}

INSTANTIATE_TEST_SUITE_P(ReadSizes, CorpusAgreementTest,
                         ::testing::Combine(::testing::ValuesIn(everyScan()),
                                            ::testing::ValuesIn(testing_support::READ_SIZES)),
                         testing_support::ReadSizeRowName());

// Short printed tokens, enough to fill the output buffer three times.
std::string manyShortTokens(const ScanSizes& sizes, const std::string& cut) {
  // The count allows ten bytes of output per token, plus 60 tokens to spare. For an output size of
  // 4096 and a one-byte cut that is 1228 + 60 = 1288 tokens of 6 bytes, or 7728 bytes of text.
  return repeatToSize("bcdfg" + cut, (3 * sizes.output / 10 + 60) * (5 + cut.size()));
}

// Every byte value inside a token between two printed ones ("bcdfg", the
// byte, "hjklm"): whitespace and the delimiters cut it in two, a consonant
// joins one printed token, and any other byte spoils it; then tokens of
// four, five, nine, ten and eleven bytes, and the examples' capitals.
std::string everyByteInsideAToken() {
  std::string text;
  for (int byte = 0; byte < 256; ++byte) {
    text += "bcdfg"s + static_cast<char>(byte) + "hjklm\n";
  }
  return text + "psst pssst rhythm Pssst PSSST bcdfghjkl bcdfghjklm bcdfghjklmn\n";
}

const std::vector<testing_support::MeetingSeed> MEETING_SEEDS = {
    {"EveryByteInsideAToken", [](const ScanSizes&) { return everyByteInsideAToken(); },
     [](const ScanSizes&) {
       const std::size_t size = everyByteInsideAToken().size();
       return std::vector<std::size_t>{size / 3, size - 20};
     }},
    {"GiantSpoiledTokenThenShortTokens",
     [](const ScanSizes& z) {
       return "a" + std::string(3 * z.read + 5, 'z') + "," + manyShortTokens(z, ",") + "\n";
     },
     [](const ScanSizes& z) {
       return std::vector<std::size_t>{z.read, 3 * z.read + 6, 3 * z.read + 7, 3 * z.read + 12};
     }},
    {"GiantConsonantTokenThenShortTokens",
     [](const ScanSizes& z) {
       return std::string(3 * z.read + 5, 'z') + " " + manyShortTokens(z, " ");
     },
     [](const ScanSizes& z) {
       return std::vector<std::size_t>{2 * z.read, 3 * z.read + 5, 3 * z.read + 6, 3 * z.read + 10,
                                       3 * z.read + 11};
     }},
    {"GiantWordOfManyTokens",
     [](const ScanSizes& z) {
       return "x" + manyShortTokens(z, ";") + "-" + manyShortTokens(z, "7");
     },
     [](const ScanSizes& z) {
       return std::vector<std::size_t>{z.read + 1, 2 * z.read + 3, 3 * z.output};
     }},
    {"EveryLengthAroundTheQuickCopy",
     [](const ScanSizes& z) {
       std::string dense = "x ";
       std::string sparse;
       for (const std::size_t size :
            {4UL, 5UL, 9UL, 10UL, 11UL, 15UL, 16UL, 17UL, LONGEST_QUICK_TOKEN - 1,
             LONGEST_QUICK_TOKEN, LONGEST_QUICK_TOKEN + 1, LONGEST_QUICK_TOKEN + 2, 63UL, 64UL,
             65UL}) {
         dense += std::string(size, 'z') + ",";
         sparse += std::string(size, 'z') + " Ab\n";
       }
       return dense + sparse + dense + "\n" + repeatToSize(sparse, z.output + 4000);
     },
     [](const ScanSizes&) {
       return std::vector<std::size_t>{100, 2000};
     }},
};

class MeetingSizesTest
    : public ::testing::TestWithParam<
          std::tuple<testing_support::Scan, testing_support::MeetingSeed, ScanSizes>> {};

TEST_P(MeetingSizesTest, PrintsWhatTheTokensGive) {
  const auto& [scan, seed, sizes] = GetParam();
  if (!canRun(scan)) GTEST_SKIP() << testing_support::NO_AVX2;
  testing_support::expectTheSeedAgrees(scan, expectedReport, seed, sizes,
                                       sizes.read == PRODUCTION.read, DESTINATIONS);
}

INSTANTIATE_TEST_SUITE_P(
    Seeds, MeetingSizesTest,
    ::testing::Combine(::testing::ValuesIn(everyScan()), ::testing::ValuesIn(MEETING_SEEDS),
                       ::testing::Values(PRODUCTION, ScanSizes{"Small", 64, 0, LEAST_OUTPUT},
                                         ScanSizes{"Odd", 7, 0, LEAST_OUTPUT})),
    testing_support::MeetingRowName());

}  // namespace
