// isWordWrong called directly on plain byte strings, each held in a heap
// block of exactly its size so that AddressSanitizer catches a read outside
// it: the run counter over the word's bytes, whatever they are.  Then every
// scan held to the report of the oracle, whose rules are its own, the
// classifications to the byte table, and the check that chooses the scan to
// the processor's words.  The oracle and the other test support come before
// the program's source, so that they cannot call it.
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "classification.h"
#include "exact_copy.h"
#include "fuzz/typo_report.h"
#include "processor_check.h"
#include "run_program.h"
#include "scan_agreement.h"

#define main typo_check_main
#include "typo_check/main.cpp"
#undef main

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

namespace {

// The output buffer in each state that its operations reach: whatever it
// holds, a writer that asks for room (LEAST_CAPACITY at the most) gets it,
// what is held ends with a line end, and what comes out is everything
// handed over, in the order it was handed over.
struct BufferState {
  const char* name;
  std::function<void(LineBuffer&)> reach;
  std::string handedOver;  // by reach, in order
};

class LineBufferTest : public ::testing::TestWithParam<BufferState> {};

TEST_P(LineBufferTest, GivesTheRoomAskedForAndKeepsTheOrderInEveryState) {
  memory_io::clearOutput();
  StandardOutput out(memory_io::outputFd());
  LineBuffer lines(out, LineBuffer::LEAST_CAPACITY);
  GetParam().reach(lines);
  const char* to = lines.makeRoom(lines.cursor(), LineBuffer::LEAST_CAPACITY);
  EXPECT_GE(lines.limit() - to, std::ptrdiff_t{LineBuffer::LEAST_CAPACITY});
  lines.writeLine("last");
  lines.flush();
  const std::string expected = GetParam().handedOver + "last\n";
  EXPECT_EQ(memory_io::output().size(), expected.size());
  EXPECT_TRUE(memory_io::output() == expected);
}

const std::string Z3000(3000, 'z');

INSTANTIATE_TEST_SUITE_P(
    States, LineBufferTest,
    ::testing::Values(
        BufferState{"Empty", [](LineBuffer& lines) { lines.writeLine(""); }, "\n"},
        BufferState{"NearlyFull",
                    [](LineBuffer& lines) {
                      lines.writeLine(std::string(LineBuffer::LEAST_CAPACITY - 2, 'z'));
                    },
                    std::string(LineBuffer::LEAST_CAPACITY - 2, 'z') + "\n"},
        BufferState{"AfterAPieceOfALongLine",
                    [](LineBuffer& lines) {
                      lines.writeLine("pssst#");
                      lines.writePiece(Z3000);
                    },
                    "pssst#\n" + Z3000},
        BufferState{"AfterTheRestOfALongLine",
                    [](LineBuffer& lines) {
                      lines.writeLine("pssst#");
                      lines.writePiece(Z3000);
                      lines.writeMarked("y" + Z3000);
                    },
                    "pssst#\n" + Z3000 + "y" + Z3000 + "#\n"},
        BufferState{"AfterALineLongerThanTheBuffer",
                    [](LineBuffer& lines) {
                      lines.writeMarked("y" + Z3000);
                      lines.writeLine(std::string(LineBuffer::LEAST_CAPACITY, 'x'), "#");
                    },
                    "y" + Z3000 + "#\n" + std::string(LineBuffer::LEAST_CAPACITY, 'x') + "#\n"}),
    RowName());

// Asked for more room than any state has, or to write out a line that has
// no end, it stops the run with an internal error rather than write past
// the buffer or tear a line.
TEST(LineBufferTest, StopsTheRunOnAFaultOfItsWriters) {
  StandardOutput out(memory_io::outputFd());
  LineBuffer lines(out, LineBuffer::LEAST_CAPACITY);
  EXPECT_EXIT(lines.makeRoom(lines.cursor(), LineBuffer::LEAST_CAPACITY + 1),
              ::testing::ExitedWithCode(INTERNAL_ERROR),
              "^typo_check: internal error: no room in the output buffer\n$");
  std::memcpy(lines.cursor(), "pss", 3);
  lines.commit(lines.cursor() + 3);
  EXPECT_EXIT(lines.flush(), ::testing::ExitedWithCode(INTERNAL_ERROR),
              "^typo_check: internal error: an unfinished line in the output buffer\n$");
}

}  // namespace

#ifdef TYPO_CHECK_MASKS
namespace {

bool isWhitespace(char c) {
  return typo_oracle::WHITESPACE.find(c) != std::string_view::npos;
}

class ClassificationTest : public ::testing::TestWithParam<testing_support::ClassifierCase<Masks>> {
};

TEST_P(ClassificationTest, AgreesWithTheRulesForEveryByteAtEveryPlace) {
  testing_support::expectEveryByteAtEveryPlace<Masks>(
      GetParam(), hasAvx2(),
      {{"space", &Masks::space, isWhitespace},
       {"counted", &Masks::counted, [](char c) {
          return !isWhitespace(c) && typo_oracle::RUN_RESETS.find(c) == std::string_view::npos;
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
#ifdef TYPO_CHECK_MASKS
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
#ifdef TYPO_CHECK_MASKS
  testing_support::expectTheScanThatTheFlagsAllow("typo_check", chosenScan(), hasAvx2());
#else
  testing_support::expectTheScanThatTheFlagsAllow("typo_check", chosenScan(), std::nullopt);
#endif
}

}  // namespace

namespace {

using testing_support::Destination;
using testing_support::ScanOutcome;
using testing_support::ScanSizes;

// The sizes that the rows take for the program's own: a read of 256 KiB,
// a wrong word held for eight reads, 256 KiB of output, and the least output
// buffer of 4096 bytes; and the longest word of 128 bytes that the word loop
// copies fast.  Written here, not taken from the program, so that a change
// of the program's is seen by the test below rather than followed.
constexpr ScanSizes PRODUCTION{"TheProgramsSizes", 256 * 1024, 8 * 256 * 1024, 256 * 1024};
constexpr std::size_t LEAST_OUTPUT = 4096;
constexpr std::size_t LONGEST_QUICK_WORD = 128;

TEST(TheProgramsSizesTest, AreTheOnesThatTheRowsAreWrittenFor) {
  EXPECT_EQ(READ_SIZE, PRODUCTION.read);
  EXPECT_EQ(HOLD_SIZE, PRODUCTION.hold);
  EXPECT_EQ(OUTPUT_SIZE, PRODUCTION.output);
  EXPECT_EQ(LineBuffer::LEAST_CAPACITY, LEAST_OUTPUT);
  EXPECT_EQ(LineBuffer::QUICK_WORD, LONGEST_QUICK_WORD);
}

// What a scan reports of text when reading fails from failFrom on: the
// words before the failure.  The word that it cuts short is dropped by the
// word loop; the mask scans, which hold a wrong word only until `hold`
// bytes of it have been read, have written it by then, and end its line
// with a bare line feed.
std::string expectedReport(std::string_view text, std::optional<std::size_t> failFrom,
                           const ScanSizes& sizes, bool wordLoop) {
  if (!failFrom) return typo_oracle::reportOfTheWords(text);
  const std::string_view read = text.substr(0, *failFrom);
  const std::size_t lastSpace = read.find_last_of(typo_oracle::WHITESPACE);
  const std::size_t cutStart = lastSpace == std::string_view::npos ? 0 : lastSpace + 1;
  std::string report = typo_oracle::reportOfTheWords(read.substr(0, cutStart));
  const std::string_view cut = read.substr(cutStart);
  if (!wordLoop && cut.size() >= sizes.hold && typo_oracle::isWrong(cut)) {
    report.append(cut).append("\n");
  }
  return report;
}

// One whole scan of the file at path, with the program's own standard
// output, buffer and input file at the given sizes: what it writes.
template <typename ScanCall>
ScanOutcome runScan(ScanCall scan, const char* path, const ScanSizes& sizes,
                    Destination destination) {
  memory_io::clearOutput();
  StandardOutput out(memory_io::outputFd());
  LineBuffer lines(out, sizes.output);
  if (destination == Destination::Pipe) lines.writeAtMost(PIPE_BUF);
  InputFile file(sizes.read);
  EXPECT_EQ(file.open(path, nullptr), InputFile::Opening::Opened);
  ScanOutcome outcome;
  outcome.error = scan(file, lines, sizes.hold);
  lines.flush();
  outcome.out = memory_io::output();
  outcome.writes = memory_io::writeSizes();
  return outcome;
}

// Every scan of the program, each a row of the tests below; the avx2 scan's
// rows are skipped on a processor that cannot run it.
std::vector<testing_support::Scan> everyScan() {
  std::vector<testing_support::Scan> scans = {
      {"word loop", "WordLoop", true, false,
       [](const char* path, const ScanSizes& sizes, Destination to) {
         const auto wordLoop = [](InputFile& file, LineBuffer& lines, std::size_t) {
           return ParseOneFile(file, lines);
         };
         return runScan(wordLoop, path, sizes, to);
       }}};
#ifdef TYPO_CHECK_MASKS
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
#ifdef TYPO_CHECK_MASKS
  return !scan.needsAvx2 || hasAvx2();
#else
  return !scan.needsAvx2;
#endif
}

const std::vector<Destination> DESTINATIONS = {Destination::File, Destination::Pipe};

// Every seed of the fuzz corpus after 0 to 63 spaces, at the program's sizes
// but for the read size; then at a few places with the smallest hold and
// output, with reading failing halfway.
class CorpusAgreementTest
    : public ::testing::TestWithParam<std::tuple<testing_support::Scan, std::size_t>> {};

TEST_P(CorpusAgreementTest, ReportsWhatTheWordsGive) {
  const auto& [scan, readSize] = GetParam();
  if (!canRun(scan)) GTEST_SKIP() << testing_support::NO_AVX2;
  testing_support::expectTheCorpusAgrees(
      scan, expectedReport, SEED_DIRECTORY,
      ScanSizes{"TheProgramsSizes", readSize, PRODUCTION.hold, PRODUCTION.output},
      ScanSizes{"TheLeast", readSize, 64, LEAST_OUTPUT}, DESTINATIONS);
}

INSTANTIATE_TEST_SUITE_P(ReadSizes, CorpusAgreementTest,
                         ::testing::Combine(::testing::ValuesIn(everyScan()),
                                            ::testing::ValuesIn(testing_support::READ_SIZES)),
                         testing_support::ReadSizeRowName());

std::string wrong(std::size_t size) {
  return std::string(size, 'z');
}

// Short wrong words, enough to fill the output buffer three times.
std::string manyShortWrongWords(const ScanSizes& sizes) {
  return repeatToSize("bcdfg\n", 3 * sizes.output + 600);
}

// Report lines that fill the buffer of a pipe up to `room` bytes short of
// PIPE_BUF, then a wrong word of 128 bytes and more short ones: the largest
// word that the word loop copies fast, where its line of 130 bytes has one
// byte too little room, or just enough.  All in one read, as at the
// program's read size.
std::string quickWordWithRoom(std::size_t room) {
  const std::size_t fill = PIPE_BUF - room;
  const std::size_t shortLines = (fill - 7) / 7;
  const std::size_t last = fill - 7 * shortLines - 2;  // 5 to 11 bytes
  return repeatToSize("bcdfg\n", 6 * shortLines) + wrong(last) + "\n" + wrong(LONGEST_QUICK_WORD) +
         " " + repeatToSize("bcdfg ", 600) + "\n";
}

// Every byte value beside a run: inside a run of five ("bc", the byte,
// "df"), which it makes wrong only when it is counted, and between two runs
// of five, which it cuts into two words only when it is whitespace; then runs
// of four and of five, and the resets of the examples.
std::string everyByteBesideARun() {
  std::string text;
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    text += "bc"s + c + "df bcdfg" + c + "hjklm\n";
  }
  return text + "psst pssst bcdfa QUEUE Queue xyz.xyz tsk,tsk tsktsk\n";
}

const std::vector<testing_support::MeetingSeed> MEETING_SEEDS = {
    {"EveryByteBesideARun", [](const ScanSizes&) { return everyByteBesideARun(); },
     [](const ScanSizes&) {
       const std::size_t size = everyByteBesideARun().size();
       return std::vector<std::size_t>{size / 3, size - 20};
     }},
    {"QuickWordWithOneByteTooLittleRoom",
     [](const ScanSizes&) { return quickWordWithRoom(LONGEST_QUICK_WORD + 1); },
     [](const ScanSizes&) { return std::vector<std::size_t>{}; }},
    {"QuickWordWithRoomForIt",
     [](const ScanSizes&) { return quickWordWithRoom(LONGEST_QUICK_WORD + 2); },
     [](const ScanSizes&) { return std::vector<std::size_t>{}; }},
    {"WrongWordPastTheHoldThenManyShortOnes",
     [](const ScanSizes& z) {
       return std::string(z.hold + z.read + 10, 'b') + "\n" + manyShortWrongWords(z);
     },
     [](const ScanSizes& z) {
       const std::size_t end = z.hold + z.read + 10;
       return std::vector<std::size_t>{10, z.hold - 1, z.hold, z.hold + 1, end, end + 4};
     }},
    {"GiantWrongWordsInARow",
     [](const ScanSizes& z) {
       return repeatToSize(wrong(z.hold + 2 * z.read + 7) + " ", 3 * (z.hold + 2 * z.read + 8));
     },
     [](const ScanSizes& z) {
       const std::size_t second = z.hold + 2 * z.read + 8;
       return std::vector<std::size_t>{second + z.hold, second + z.hold + z.read + 3,
                                       2 * second - 1, 2 * second + 1};
     }},
    // One byte short of the hold, at it and past it, with reading failing
    // at the same places.
    {"WrongWordsAroundTheHold",
     [](const ScanSizes& z) {
       std::string text;
       for (const std::size_t size : {z.hold - 1, z.hold, z.hold + 1}) {
         text += "ok " + wrong(size) + "\npssst ok\n";
       }
       return text;
     },
     [](const ScanSizes& z) {
       std::vector<std::size_t> failures;
       std::size_t start = 3;
       for (const std::size_t size : {z.hold - 1, z.hold, z.hold + 1}) {
         failures.push_back(start + size);
         start += size + 13;
       }
       failures.push_back(start - 13 - 1);
       failures.push_back(start - 13 + 1);
       return failures;
     }},
    {"UndecidedForLongThenWrong",
     [](const ScanSizes& z) {
       return std::string(2 * z.hold + 3 * z.read + 1, 'a') + "zzzzz" + std::string(77, 'a') +
              " pssst " + std::string(z.hold, 'a') + "\n" + manyShortWrongWords(z);
     },
     [](const ScanSizes& z) {
       const std::size_t run = 2 * z.hold + 3 * z.read + 1;
       return std::vector<std::size_t>{z.hold, run + 4, run + 5, run + 6, run + 82, run + 83};
     }},
    {"EveryLengthAroundTheQuickCopies",
     [](const ScanSizes& z) {
       std::string dense = "x ";
       std::string sparse;
       for (const std::size_t size :
            {4UL, 5UL, 15UL, 16UL, 17UL, 31UL, 32UL, 33UL, 63UL, 64UL, 65UL, 79UL, 80UL, 81UL,
             LONGEST_QUICK_WORD - 1, LONGEST_QUICK_WORD, LONGEST_QUICK_WORD + 1,
             LONGEST_QUICK_WORD + 2, LONGEST_QUICK_WORD + 3}) {
         dense += wrong(size) + " ";
         sparse += wrong(size) + " ok\n";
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

TEST_P(MeetingSizesTest, ReportsWhatTheWordsGive) {
  const auto& [scan, seed, sizes] = GetParam();
  if (!canRun(scan)) GTEST_SKIP() << testing_support::NO_AVX2;
  testing_support::expectTheSeedAgrees(scan, expectedReport, seed, sizes,
                                       sizes.read == PRODUCTION.read, DESTINATIONS);
}

INSTANTIATE_TEST_SUITE_P(
    Seeds, MeetingSizesTest,
    ::testing::Combine(::testing::ValuesIn(everyScan()), ::testing::ValuesIn(MEETING_SEEDS),
                       ::testing::Values(PRODUCTION, ScanSizes{"Small", 64, 512, LEAST_OUTPUT},
                                         ScanSizes{"Odd", 7, 100, LEAST_OUTPUT})),
    testing_support::MeetingRowName());

}  // namespace
