// typo_check run as a user runs it: which words are reported as wrong, what
// each named file gets (announcement, report lines or error line), the
// closing banner, and a failing standard output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <future>
#include <map>
#include <numeric>
#include <string>
#include <tuple>
#include <vector>

#include "run_program.h"

namespace {

using testing_support::CANNOT_DROP_PRIVILEGES;
using testing_support::expectEndedBySigpipe;
using testing_support::expectWriteError;
using testing_support::Invocation;
using testing_support::Outcome;
using testing_support::OUTPUT_FAILURES;
using testing_support::OutputFailure;
using testing_support::repeatToSize;
using testing_support::RowName;
using testing_support::runProgram;
using testing_support::Text;
using namespace std::string_literals;

extern "C" char** environ;

constexpr std::size_t BLOCK = 256 * 1024;  // the program's read size
const std::string BANNER = "End of typo check program\nOrlisk, DZ, MPB ;)) \n";

std::string announcement(const std::string& name) {
  return "success on opening file " + name + ". searching...\n";
}

Outcome check(const std::vector<std::pair<std::string, std::string>>& files,
              const std::vector<std::string>& args) {
  Invocation invocation;
  invocation.files = files;
  invocation.args = args;
  return runProgram(PROGRAM_PATH, invocation);
}

// The report lines for one file holding input.
std::string reportFor(const std::string& input) {
  const Outcome run = check({{"in.txt", input}}, {"in.txt"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  const std::string head = announcement("in.txt");
  if (run.out.size() < head.size() + BANNER.size() || run.out.rfind(head, 0) != 0 ||
      run.out.substr(run.out.size() - BANNER.size()) != BANNER) {
    ADD_FAILURE() << "unexpected frame: " << run.out;
    return run.out;
  }
  return run.out.substr(head.size(), run.out.size() - head.size() - BANNER.size());
}

TEST(TypoCheckTest, WorkedExample) {
  const Outcome run =
      check({{"notes.txt", "The strengths of rhythm\nlie in STRAIN, tsk,tsk and 10:30pm.\n"}},
            {"notes.txt", "missing.txt"});
  EXPECT_EQ(run.out,
            "success on opening file notes.txt. searching...\n"
            "strengths#\n"
            "rhythm#\n"
            "STRAIN,#\n"
            "10:30pm.#\n"
            "error opening file missing.txt\n"
            "End of typo check program\n"
            "Orlisk, DZ, MPB ;)) \n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
}

struct WordCase {
  const char* name;
  std::string word;
  bool wrong;
};

class WordRunTest : public ::testing::TestWithParam<WordCase> {};

TEST_P(WordRunTest, ReportedOnlyWithFiveCountedCharactersInARow) {
  const WordCase& c = GetParam();
  EXPECT_EQ(reportFor("x " + c.word + " y\n"), c.wrong ? c.word + "#\n" : "");
}

INSTANTIATE_TEST_SUITE_P(
    Words, WordRunTest,
    ::testing::Values(
        WordCase{"FourAreNotEnough", "psst", false}, WordCase{"FiveAre", "pssst", true},
        WordCase{"VowelAfterFourResets", "bcdfa", false},
        WordCase{"RunAtTheEnd", "strengths", true}, WordCase{"CommaResets", "tsk,tsk", false},
        WordCase{"WithoutTheComma", "tsktsk", true}, WordCase{"FullStopResets", "xyz.xyz", false},
        WordCase{"UppercaseVowelsCount", "QUEUE", true},
        WordCase{"LowercaseVowelsReset", "Queue", false}, WordCase{"YCounts", "rhythm", true},
        WordCase{"DigitsCount", "12345", true},
        WordCase{"OtherPunctuationCounts", "10:30pm.", true},
        WordCase{"AttachedPunctuationIsKept", "STRAIN,", true},
        WordCase{"TwoByteLettersCountTwice", "\xd0\xb6\xd0\xb6\xd0\xb6", true},
        WordCase{"TwoTwoByteLettersAreFour",
                 "a\xd0\xb6\xd0\xb6"
                 "a",
                 false},
        WordCase{"HighAndNulBytesCount", "\xff\x80\0\x01z"s, true}),
    RowName());

struct ScanCase {
  const char* name;
  Text input;
  Text report;
};

void PrintTo(const ScanCase& c, std::ostream* os) {
  *os << c.name;
}

class FileScanTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(FileScanTest, ReportsEveryWrongWordInFileOrder) {
  EXPECT_EQ(reportFor(GetParam().input()), GetParam().report());
}

INSTANTIATE_TEST_SUITE_P(
    Files, FileScanTest,
    ::testing::Values(
        ScanCase{"Empty", "", ""}, ScanCase{"OnlyWhitespace", " \t\n\r\v\f\n", ""},
        ScanCase{"NoWrongWords", "bcd fgh psst\n", ""},
        ScanCase{"LastWordWithLineEnd", "hello pssst\n", "pssst#\n"},
        ScanCase{"LastWordWithoutLineEnd", "hello pssst", "pssst#\n"},
        ScanCase{"CarriageReturnsAreWhitespace", "pssst\r\nok\r\nbrrrr\r\n", "pssst#\nbrrrr#\n"},
        ScanCase{"RepeatsAreReportedEachTime", "pssst ok pssst\n", "pssst#\npssst#\n"},
        ScanCase{"WrongWordAcrossAReadEdge",
                 [] { return std::string(BLOCK - 3, ' ') + "ab-pssst no\n"; }, "ab-pssst#\n"},
        ScanCase{"WordEndingOnAReadEdge",
                 [] { return std::string(BLOCK - 5, ' ') + "pssst" + " ok"; }, "pssst#\n"},
        ScanCase{"RunDoesNotCrossWhitespaceOnAReadEdge",
                 [] { return std::string(BLOCK - 3, ' ') + "bcd" + " fgh"; }, ""},
        ScanCase{"WordLargerThanSeveralReads",
                 [] { return "ok " + std::string(3 * BLOCK + 7, 'z') + " ok"; },
                 [] { return std::string(3 * BLOCK + 7, 'z') + "#\n"; }},
        ScanCase{"OneVeryLongLine", [] { return repeatToSize("ok pssst ", 9 * 200000); },
                 [] { return repeatToSize("pssst#\n", 7 * 200000); }},
        ScanCase{"BinaryBytes", "\x7f\x1b\xc3\xa0\xa1 \x00\x00\x00\x00\x00 \xe2\x82"s,
                 "\x7f\x1b\xc3\xa0\xa1#\n\x00\x00\x00\x00\x00#\n"s}),
    RowName());

struct CommandLineCase {
  const char* name;
  std::vector<std::string> args;
  std::string out;
};

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

// Fixtures: a.txt has one wrong word, b.txt none, -n is a file, sub is a directory.
TEST_P(CommandLineTest, FilesAreHandledInArgumentOrder) {
  Invocation invocation;
  invocation.files = {{"a.txt", "one pssst\n"}, {"b.txt", "fine\n"}, {"-n", "brrrr\n"}};
  invocation.directories = {"sub"};
  invocation.args = GetParam().args;
  const Outcome run = runProgram(PROGRAM_PATH, invocation);
  EXPECT_EQ(run.out, GetParam().out + BANNER);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineTest,
    ::testing::Values(
        CommandLineCase{"NoArgument", {}, "You must enter name and address of file\n"},
        CommandLineCase{"SameFileTwice",
                        {"a.txt", "a.txt"},
                        announcement("a.txt") + "pssst#\n" + announcement("a.txt") + "pssst#\n"},
        CommandLineCase{"MissingBetweenPresent",
                        {"a.txt", "nope.txt", "b.txt"},
                        announcement("a.txt") + "pssst#\n" + "error opening file nope.txt\n" +
                            announcement("b.txt")},
        CommandLineCase{
            "NoneCanBeOpened", {"x", "y"}, "error opening file x\nerror opening file y\n"},
        CommandLineCase{"EmptyArgument", {""}, "error opening file \n"},
        CommandLineCase{"LeadingHyphenIsAFileName", {"-n"}, announcement("-n") + "brrrr#\n"},
        CommandLineCase{"DirectoryCannotBeRead",
                        {"sub", "a.txt"},
                        "error opening file sub\n" + announcement("a.txt") + "pssst#\n"}),
    RowName());

// A read that fails partway: the words read before it are reported, the
// failure is told, and the run goes on with the next file, then fails.  In a small file,
// in one of several blocks, where the failure falls in the second block and
// the word that runs into it is still read whole, and in a short wrong word
// that follows a giant one, which the mask scan writes as it reads it: only
// the giant word, which has ended, is reported.
TEST(InputErrorTest, ReadErrorPartwayEndsThatFile) {
  struct Row {
    std::string content;
    std::size_t readable;
    std::string report;
  };
  for (const Row& row : {
           Row{"pssst ok pssst ok pssst ok\n", 20, "pssst#\npssst#\n"},  // "... ok ps"
           Row{repeatToSize("pssst ", 3 * BLOCK), BLOCK + 10,
               repeatToSize("pssst#\n", 7 * ((BLOCK + 10) / 6))},  // 43692 words, then "ps"
           Row{std::string(12 * BLOCK, 'z') + " pssst" + std::string(200, 'z'), 12 * BLOCK + 101,
               std::string(12 * BLOCK, 'z') + "#\n"},  // then " pssst" and 95 of the z
       }) {
    Invocation invocation;
    invocation.files = {{"bad.txt", row.content}, {"a.txt", "brrrr\n"}};
    invocation.args = {"bad.txt", "a.txt"};
    invocation.failReadName = "bad.txt";
    invocation.failReadAfter = row.readable;
    const Outcome run = runProgram(PROGRAM_PATH, invocation);
    const std::string expected =
        announcement("bad.txt") + row.report + announcement("a.txt") + "brrrr#\n" + BANNER;
    EXPECT_EQ(run.out.size(), expected.size());
    EXPECT_TRUE(run.out == expected);
    EXPECT_EQ(run.err, "typo_check: bad.txt: Input/output error\n");
    EXPECT_EQ(run.status, 1);
  }
}

TEST(InputErrorTest, UnreadableFileCannotBeOpened) {
  Invocation invocation;
  invocation.files = {{"a.txt", "pssst\n"}};
  invocation.unreadable = {"secret.txt"};
  invocation.args = {"secret.txt", "a.txt"};
  invocation.unprivileged = true;
  const Outcome run = runProgram(PROGRAM_PATH, invocation);
  if (run.status == CANNOT_DROP_PRIVILEGES) GTEST_SKIP() << "cannot run as an unprivileged user";
  EXPECT_EQ(run.out,
            "error opening file secret.txt\n" + announcement("a.txt") + "pssst#\n" + BANNER);
  EXPECT_EQ(run.status, 0);
}

// The program holds one word at a time, never the file: a large file of
// ordinary text takes no more memory than a small one.
TEST(MemoryTest, PeakMemoryDoesNotGrowWithTheInput) {
  const std::string prose =
      "Typing errors hide in plain sight, but strngth and rhythm slip past.\n";
  Invocation invocation;
  invocation.args = {"in.txt"};
  invocation.generated = {{"in.txt", prose, prose.size()}};
  const Outcome small = runProgram(PROGRAM_PATH, invocation);
  invocation.generated = {{"in.txt", prose, 16 << 20}};
  const Outcome large = runProgram(PROGRAM_PATH, invocation);
  EXPECT_EQ(large.status, 0);
  EXPECT_LT(large.maxResidentKiB - small.maxResidentKiB, 4096)
      << "small: " << small.maxResidentKiB << " KiB, large: " << large.maxResidentKiB << " KiB";
}

// Once the mask scan knows that a word is wrong, it holds the word only for
// a few reads: then it writes what it holds and the rest as it reads it, so
// that a giant wrong word is reported whole under an address-space limit far
// below its size.  The word loop holds every word whole: under the limit the
// word is too long for the memory left.
TEST(MemoryTest, GiantWrongWordIsHeldOnlyByTheWordLoop) {
  constexpr std::size_t SIZE = 64 << 20;
  const bool limited = !testing_support::UNDER_ADDRESS_SANITIZER;  // ASan needs the address space
  Invocation invocation;
  invocation.generated = {{"big", "z", SIZE}};
  invocation.files = {{"a.txt", "pssst\n"}};
  invocation.args = {"big", "a.txt"};
  // Far below the hold's eight reads of a wrong word, and more: a few MiB.
  if (limited) invocation.addressSpaceLimit = std::size_t{16} << 20;
  const Outcome run = runProgram(PROGRAM_PATH, invocation);
  const bool held = RUNS_THE_WORD_LOOP && limited;
  const std::string word = held ? "" : std::string(SIZE, 'z') + "#\n";
  const std::string expected =
      announcement("big") + word + announcement("a.txt") + "pssst#\n" + BANNER;
  EXPECT_EQ(run.out.size(), expected.size());
  EXPECT_TRUE(run.out == expected);
  EXPECT_EQ(run.err, held ? "typo_check: big: Cannot allocate memory\n" : "");
  EXPECT_EQ(run.status, held ? 1 : 0);
}

// A giant wrong word, which the mask scan writes as it reads it, followed by
// what fills the output buffer after it: many short wrong words, or prose.
// Standard output is a regular file, /dev/null or a pipe, into which no
// write may split a line that fits in one; the input is the file, or a named
// pipe of a given capacity that delivers it in pieces of that size at most.
struct GiantWordCase {
  const char* name;
  Text content;
  Text report;
  int pipeCapacity;  // 0: the input is a regular file
};

GiantWordCase giantThenShort(const char* name, std::size_t giant, std::size_t words,
                             int pipeCapacity = 0) {
  return {name, [=] { return std::string(giant, 'b') + "\n" + repeatToSize("bcdfg\n", 6 * words); },
          [=] { return std::string(giant, 'b') + "#\n" + repeatToSize("bcdfg#\n", 7 * words); },
          pipeCapacity};
}

constexpr std::string_view PROSE =
    "Typing errors hide in plain sight, but strngth and rhythm slip past.\n";

const std::vector<GiantWordCase> GIANT_WORD_CASES = {
    giantThenShort("PastTheHoldThenAThousandShortOnes", 9 * BLOCK, 1000),
    giantThenShort("PastTheHoldThenAHundredThousandShortOnes", 9 * BLOCK, 100000),
    giantThenShort("OneReadPastTheHoldThenSixtyThousandShortOnes", 8 * BLOCK + BLOCK + 10, 60000),
    {"GiantAfterAShortWordThenProse",
     [] {
       return "x " + std::string(40 << 20, 'z') + " " +
              repeatToSize(std::string(PROSE), (10 << 20) / PROSE.size() * PROSE.size());
     },
     [] {
       return std::string(40 << 20, 'z') + "#\n" +
              repeatToSize("strngth#\nrhythm#\n", (10 << 20) / PROSE.size() * 17);
     },
     0},
    giantThenShort("FromAPipeOfAPageThenAHundredThousandShortOnes", 9 * BLOCK, 100000, 4096),
    giantThenShort("FromAPipeOfAMebibyteThenAHundredThousandShortOnes", 9 * BLOCK, 100000, 1 << 20),
};

using testing_support::Stdout;

void PrintTo(const GiantWordCase& c, std::ostream* os) {
  *os << c.name;
}

class GiantWordTest : public ::testing::TestWithParam<std::tuple<GiantWordCase, Stdout>> {};

// Into /dev/null, which keeps nothing, what shows is the calls: they write
// the whole report, in the same writes as into a file when the input is a
// file (a pipe's reads, and so the writes before them, fall as its writer
// goes), with the same status and messages.
TEST_P(GiantWordTest, IsWrittenWholeAndWhatFollowsItToo) {
  const auto& [c, output] = GetParam();
  const std::string content = c.content();
  const auto runInto = [&](Stdout to) {
    Invocation invocation;
    invocation.args = {"in.txt"};
    invocation.output = to;
    invocation.outputFile = "out.txt";
    invocation.files = {{"out.txt", ""}};
    invocation.readBack = {"out.txt"};
    invocation.recordWrites = true;
    if (c.pipeCapacity == 0) {
      invocation.files.emplace_back("in.txt", content);
    } else {
      invocation.fifos = {"in.txt"};
      invocation.feed = testing_support::feedPipeWith("in.txt", content, c.pipeCapacity);
    }
    return runProgram(PROGRAM_PATH, invocation);
  };
  const Outcome run = runInto(output);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  const std::string expected = announcement("in.txt") + c.report() + BANNER;
  if (output == Stdout::DevNull) {
    EXPECT_EQ(std::accumulate(run.writes.begin(), run.writes.end(), std::size_t{0}),
              expected.size());
    if (c.pipeCapacity != 0) return;
    const Outcome intoAFile = runInto(Stdout::AppendToFile);
    EXPECT_TRUE(intoAFile.readBack.at(0) == expected);
    EXPECT_EQ(run.writes, intoAFile.writes);
    EXPECT_EQ(run.err, intoAFile.err);
    EXPECT_EQ(run.status, intoAFile.status);
    return;
  }
  const std::string& out = output == Stdout::Captured ? run.out : run.readBack.at(0);
  EXPECT_EQ(out.size(), expected.size());
  EXPECT_TRUE(out == expected);
  if (output == Stdout::Captured) {
    EXPECT_EQ(testing_support::tornLines(out, run.writes, PIPE_BUF), "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, GiantWordTest,
    ::testing::Combine(::testing::ValuesIn(GIANT_WORD_CASES),
                       ::testing::Values(Stdout::AppendToFile, Stdout::DevNull, Stdout::Captured)),
    [](const ::testing::TestParamInfo<std::tuple<GiantWordCase, Stdout>>& row) {
      const Stdout output = std::get<1>(row.param);
      return std::string(std::get<0>(row.param).name) + (output == Stdout::AppendToFile
                                                             ? "IntoAFile"
                                                         : output == Stdout::DevNull ? "IntoDevNull"
                                                                                     : "IntoAPipe");
    });

// A read error inside a giant wrong word: the word loop, which holds the
// word whole, reports nothing of it.  The mask scan writes a wrong word as it
// reads it once 2 MiB of it have been read: a byte short of that, it has
// written nothing either; from there on it has written the word's head, and
// ends the line after the last byte read with a bare line feed, never "#".
// Both say why on standard error, go on, and fail the run.
TEST(InputErrorTest, ReadErrorInsideAGiantWrongWord) {
  constexpr std::size_t HOLD = 2 << 20;
  for (const std::size_t readable : {HOLD - 1, HOLD, HOLD + 1, (16UL << 20) + 10}) {
    Invocation invocation;
    invocation.generated = {{"big", "z", 32 << 20}};
    invocation.files = {{"a.txt", "pssst\n"}};
    invocation.args = {"big", "a.txt"};
    invocation.failReadName = "big";
    invocation.failReadAfter = readable;
    const Outcome run = runProgram(PROGRAM_PATH, invocation);
    const bool streamed = !RUNS_THE_WORD_LOOP && readable >= HOLD;
    const std::string cut = streamed ? std::string(readable, 'z') + "\n" : "";
    const std::string expected =
        announcement("big") + cut + announcement("a.txt") + "pssst#\n" + BANNER;
    EXPECT_EQ(run.out.size(), expected.size()) << readable << " bytes readable";
    EXPECT_TRUE(run.out == expected) << readable << " bytes readable";
    EXPECT_EQ(run.err, "typo_check: big: Input/output error\n");
    EXPECT_EQ(run.status, 1);
  }
}

// Into one pipe, as with 2>&1, the line that a read error cut short comes
// before the error's message, and the next file's lines after it.
TEST(InputErrorTest, ReadErrorsMessageFollowsTheLinesOfItsFile) {
  constexpr std::size_t HOLD = 2 << 20;
  Invocation invocation;
  invocation.generated = {{"big", "z", 4 << 20}};
  invocation.files = {{"a.txt", "pssst\n"}};
  invocation.args = {"big", "a.txt"};
  invocation.failReadName = "big";
  invocation.failReadAfter = HOLD + 1;
  invocation.errorsIntoOutput = true;
  const Outcome run = runProgram(PROGRAM_PATH, invocation);
  const std::string cut = RUNS_THE_WORD_LOOP ? "" : std::string(HOLD + 1, 'z') + "\n";
  const std::string expected = announcement("big") + cut + "typo_check: big: Input/output error\n" +
                               announcement("a.txt") + "pssst#\n" + BANNER;
  EXPECT_EQ(run.out.size(), expected.size());
  EXPECT_TRUE(run.out == expected) << "the lines and the message out of order";
  EXPECT_EQ(run.status, 1);
}

// A word that is not yet known to be wrong is held whole, in every scan, in
// a quarter more address space than its own size (and 8 MiB for the rest of
// the program): the block grows by a quarter at a time, and moves its pages
// rather than copying them.  Where a growth step lands against the word's
// size depends on the size; of three sizes, each 1.145 times the last (the
// cube root of 1.5), one lands more than 1.31 times the word's size (1.5 /
// 1.145) whatever the first step is, had the block grown by a half.
TEST(MemoryTest, UndecidedGiantWordFitsInAQuarterMoreAddressSpaceThanItsSize) {
  if (testing_support::UNDER_ADDRESS_SANITIZER) GTEST_SKIP() << "ASan needs the address space";
  for (const std::size_t mebibytes : {100UL, 115UL, 132UL}) {
    const std::size_t size = mebibytes << 20;
    Invocation invocation;
    invocation.generated = {{"big", "ba", size}};
    invocation.args = {"big"};
    invocation.addressSpaceLimit = size + size / 4 + (std::size_t{8} << 20);
    const Outcome run = runProgram(PROGRAM_PATH, invocation);
    EXPECT_EQ(run.err, "") << mebibytes << " MiB";
    EXPECT_EQ(run.out, announcement("big") + BANNER) << mebibytes << " MiB";
    EXPECT_EQ(run.status, 0) << mebibytes << " MiB";
  }
}

// However short memory is, even with a file name that takes 128 KiB, a run
// that starts ends with its banner, or at least not by an abort; a file
// whose scan could not get memory says so and fails the run.
TEST(MemoryTest, NoMemoryLimitEndsARunByASignal) {
  if (testing_support::UNDER_ADDRESS_SANITIZER) GTEST_SKIP() << "ASan needs the address space";
  Invocation invocation;
  invocation.files = {{"a.txt", "pssst\n"}};
  invocation.args = {"a.txt", std::string(131000, 'm')};
  for (const Outcome& run : testing_support::runUnderMemoryPressure(PROGRAM_PATH, invocation)) {
    if (run.status == 0) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, "typo_check: a.txt: Cannot allocate memory\n");
    }
    EXPECT_TRUE(
        run.out.ends_with("error opening file " + std::string(131000, 'm') + "\n" + BANNER));
  }
}

// A stream's giant word that is never wrong must be held whole; one too long
// for the memory left ends that stream's scan with a diagnostic, not an
// abort, and the run goes on with the next file, then fails.
TEST(MemoryTest, UndecidedGiantWordOfAPipeTooLongForTheMemoryLeft) {
  if (testing_support::UNDER_ADDRESS_SANITIZER) GTEST_SKIP() << "ASan needs the address space";
  Invocation invocation;
  invocation.fifos = {"big"};
  invocation.files = {{"a.txt", "pssst\n"}};
  invocation.args = {"big", "a.txt"};
  invocation.addressSpaceLimit = std::size_t{48} << 20;
  invocation.whileRunning = testing_support::feedPipe("big", 'a', 80 << 20);
  const Outcome run = runProgram(PROGRAM_PATH, invocation);
  EXPECT_EQ(run.out, announcement("big") + announcement("a.txt") + "pssst#\n" + BANNER);
  EXPECT_EQ(run.err, "typo_check: big: Cannot allocate memory\n");
  EXPECT_EQ(run.status, 1);
}

// Eight runs at once into one output, as `xargs -P 8 typo_check` starts
// them: every line that comes out is a whole line of one of the runs, and
// none is lost.  Each run reports about 1 MiB, far more than a pipe holds.
// Into a regular file, where every write stays whole, a line longer than the
// output buffer (but not so long that it streams) is whole too.
struct SharedOutputCase {
  const char* name;
  bool intoAPipe;
  std::size_t wordSize;
};

class SharedOutputTest : public ::testing::TestWithParam<SharedOutputCase> {};

TEST_P(SharedOutputTest, RunsSideBySideWriteWholeLines) {
  constexpr int RUNS = 8;
  const bool intoAPipe = GetParam().intoAPipe;
  const testing_support::ScratchDirectory directory;
  std::map<std::string, int> expected;  // line, how often
  std::vector<std::string> paths;
  for (int run = 0; run < RUNS; ++run) {
    const std::string word = "Wi_" + std::string(GetParam().wordSize - 3, "bcdfghjk"[run]);
    const std::size_t lines = (1 << 20) / (word.size() + 1);
    const std::string path = directory
                                 .write("part" + std::to_string(run) + ".txt",
                                        repeatToSize(word + "\n", lines * (word.size() + 1)))
                                 .string();
    paths.push_back(path);
    expected[announcement(path).substr(0, announcement(path).size() - 1)] += 1;
    expected[word + "#"] += static_cast<int>(lines);
    expected["End of typo check program"] += 1;
    expected["Orlisk, DZ, MPB ;)) "] += 1;
  }
  const std::string reportPath = (directory.path() / "report").string();
  int ends[2] = {-1, -1};  // what the runs write to, and where the test reads
  if (intoAPipe) {
    ASSERT_EQ(::pipe(ends), 0);
  } else {
    ends[1] = ::open(reportPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(ends[1], 0);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  if (intoAPipe) posix_spawn_file_actions_addclose(&actions, ends[0]);
  std::vector<pid_t> children;
  for (const std::string& path : paths) {
    std::vector<char*> argv = {const_cast<char*>(PROGRAM_PATH), const_cast<char*>(path.c_str()),
                               nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, PROGRAM_PATH, &actions, nullptr, argv.data(), environ), 0);
    children.push_back(child);
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  const auto waitForEveryRun = [&children] {
    for (const pid_t child : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
  };
  if (!intoAPipe) {  // the file is read once every run has ended; a pipe, while they run
    waitForEveryRun();
    ends[0] = ::open(reportPath.c_str(), O_RDONLY);
  }
  std::string out;
  char buffer[65536];
  for (ssize_t got = 0; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
    out.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(ends[0]);
  if (intoAPipe) waitForEveryRun();
  std::map<std::string, int> seen;
  std::size_t torn = 0;
  for (std::size_t start = 0; start < out.size();) {
    const std::size_t end = out.find('\n', start);
    const std::string line = out.substr(start, end - start);
    if (expected.count(line) == 0 && torn++ < 5)
      ADD_FAILURE() << "a torn line: " << line.substr(0, 200);
    seen[line] += 1;
    start = end == std::string::npos ? out.size() : end + 1;
  }
  EXPECT_EQ(torn, 0U);
  EXPECT_EQ(seen, expected);
}

INSTANTIATE_TEST_SUITE_P(Outputs, SharedOutputTest,
                         ::testing::Values(SharedOutputCase{"Pipe", true, 11},
                                           SharedOutputCase{"RegularFile", false, 11},
                                           SharedOutputCase{"RegularFileLinesLongerThanTheBuffer",
                                                            false, 300 * 1024}),
                         RowName());

TEST(OutputErrorTest, PipeClosedByItsReaderEndsTheRunBySigpipe) {
  Invocation invocation;
  invocation.files = {{"a.txt", "pssst\n"}};
  invocation.args = {"a.txt"};
  expectEndedBySigpipe(PROGRAM_PATH, invocation);
}

// Lines are not held back while the program waits for more input: with the
// input a named pipe that stays open, what the first part of it gives
// arrives before the writer sends the rest.  The announcement comes before
// the first read, even when nothing has been written yet; a wrong word that
// streams goes out piece by piece as it is read, while the rest of it is
// still to come (the word loop holds it whole).
struct FlushCase {
  const char* name;
  Text first;  // written before the test waits for the output
  Text rest;   // written once the early output has come
  Text early;  // the output that must come before the rest is sent
  Text late;   // the report lines of the rest
};

void PrintTo(const FlushCase& c, std::ostream* os) {
  *os << c.name;
}

class FlushTest : public ::testing::TestWithParam<FlushCase> {};

TEST_P(FlushTest, LinesReachThePipeBeforeTheProgramWaitsForInput) {
  struct {
    std::string first, rest, early, late;
  } const c{GetParam().first(), GetParam().rest(), GetParam().early(), GetParam().late()};
  std::promise<void> earlyCame;
  Invocation invocation;
  invocation.fifos = {"slow"};
  invocation.args = {"slow"};
  invocation.feed =
      [&c, came = earlyCame.get_future().share()](const std::filesystem::path& directory) {
        const int writer = ::open((directory / "slow").c_str(), O_WRONLY | O_CLOEXEC);
        if (writer < 0) return;
        const auto writeAll = [writer](const std::string& bytes) {
          for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(writer, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
          }
        };
        writeAll(c.first);
        came.wait();
        writeAll(c.rest);
        ::close(writer);
      };
  std::string seen;
  invocation.whileRunning = [&](const std::filesystem::path&, int stdoutFd) {
    // A read waits for the program, with no clock of its own: a program that
    // held its lines back for ever is killed by the wall-time guard, which
    // ends the read.
    std::vector<char> chunk(1 << 16);
    while (seen.size() < c.early.size()) {
      const ssize_t n =
          ::read(stdoutFd, chunk.data(), std::min(chunk.size(), c.early.size() - seen.size()));
      if (n <= 0) break;
      seen.append(chunk.data(), static_cast<std::size_t>(n));
    }
    earlyCame.set_value();
    return seen;
  };
  const Outcome run = runProgram(PROGRAM_PATH, invocation);
  EXPECT_EQ(seen.size(), c.early.size());
  EXPECT_TRUE(seen == c.early);
  EXPECT_EQ(run.out.size(), c.early.size() + c.late.size() + BANNER.size());
  EXPECT_TRUE(run.out == c.early + c.late + BANNER);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
}

std::string streamed() {
  return std::string(3 << 20, 'z');
}

INSTANTIATE_TEST_SUITE_P(
    Fifo, FlushTest,
    ::testing::Values(
        FlushCase{"AnnouncementBeforeTheFirstRead", "", "pssst\n", announcement("slow"),
                  "pssst#\n"},
        FlushCase{"LinesBeforeTheNextRead", "ok pssst\n", "brrrr\n",
                  announcement("slow") + "pssst#\n", "brrrr#\n"},
        // The rest makes the first block whole.
        FlushCase{"LinesBeforeTheNextReadOnlyOnce", "ok pssst\n", std::string(60, ' ') + "brrrr\n",
                  announcement("slow") + "pssst#\n", "brrrr#\n"},
        // A wrong word that ends at a block's edge, its end read before the
        // block is whole; then a whole block of spaces, which ends no word.
        FlushCase{"WrongWordAtABlockEdgeThenABlockOfSpaces", std::string(59, ' ') + "pssst ",
                  std::string(100, ' '), announcement("slow") + "pssst#\n", ""},
        FlushCase{"StreamedWordBeforeItsEnd", streamed, "\n",
                  [] { return announcement("slow") + (RUNS_THE_WORD_LOOP ? "" : streamed()); },
                  [] { return (RUNS_THE_WORD_LOOP ? streamed() : "") + "#\n"; }}),
    RowName());

// An open may wait as a read does: a named pipe opens once its writer comes.
// The error line of the name before it is out by then, as the writer here
// comes only once it has seen that line.
TEST(FlushTest, ErrorLineReachesThePipeBeforeTheNextOpenWaits) {
  const std::string error = "error opening file missing\n";
  Invocation invocation;
  invocation.fifos = {"slow"};
  invocation.args = {"missing", "slow"};
  invocation.whileRunning = [&error](const std::filesystem::path& directory, int stdoutFd) {
    std::string seen(error.size(), '\0');
    for (std::size_t done = 0; done < seen.size();) {  // the wall-time guard ends a wait for ever
      const ssize_t n = ::read(stdoutFd, seen.data() + done, seen.size() - done);
      if (n <= 0) return seen.substr(0, done);
      done += static_cast<std::size_t>(n);
    }
    const int writer = ::open((directory / "slow").c_str(), O_WRONLY | O_CLOEXEC);
    if (writer >= 0) {
      EXPECT_EQ(::write(writer, "pssst\n", 6), 6);
      ::close(writer);
    }
    return seen;
  };
  const Outcome run = runProgram(PROGRAM_PATH, invocation);
  EXPECT_EQ(run.out, error + announcement("slow") + "pssst#\n" + BANNER);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
}

// A named file that is also where standard output goes (typo_check *.txt >>
// typos.txt) is passed over: scanning it would read the report back in and
// grow the file until the disk is full.  The run goes on with the next name,
// and fails: the report holds nothing of the file passed over.
TEST(InputErrorTest, InputThatIsAlsoTheOutputIsNotScanned) {
  Invocation invocation;
  invocation.files = {{"typos.txt", "pssst\n"}, {"a.txt", "brrrr\n"}};
  invocation.args = {"typos.txt", "a.txt"};
  invocation.output = testing_support::Stdout::AppendToFile;
  invocation.outputFile = "typos.txt";
  invocation.readBack = {"typos.txt"};
  const Outcome run = runProgram(PROGRAM_PATH, invocation);
  EXPECT_EQ(run.readBack.at(0), "pssst\n" + announcement("a.txt") + "brrrr#\n" + BANNER);
  EXPECT_EQ(run.err, "typo_check: typos.txt: input file is also the output\n");
  EXPECT_EQ(run.status, 1);
}

// The report lines of text by the rule as it is written, for a file that the
// test reads itself: the words between the six whitespace bytes, each wrong
// when five of its bytes in a row are none of "aeiou.,".
std::string reportByTheRule(const std::string& text) {
  const std::string whitespace = " \t\n\v\f\r";
  const std::string resets = "aeiou.,";
  std::string report;
  for (std::size_t start = text.find_first_not_of(whitespace); start != std::string::npos;) {
    const std::size_t end = std::min(text.find_first_of(whitespace, start), text.size());
    const std::string word = text.substr(start, end - start);
    std::size_t run = 0;
    bool wrong = false;
    for (const char c : word) {
      run = resets.find(c) == std::string::npos ? run + 1 : 0;
      wrong = wrong || run == 5;
    }
    if (wrong) report += word + "#\n";
    start = text.find_first_not_of(whitespace, end);
  }
  return report;
}

// A file whose size reads 0 but which has content is read to its end, as
// any file is.
TEST(InputTest, ProcFileIsScannedInFull) {
  const std::string report = reportByTheRule(testing_support::readFile("/proc/version"));
  if (report.empty()) GTEST_SKIP() << "/proc/version holds no wrong word: reading none would pass";
  const Outcome run = check({}, {"/proc/version"});
  EXPECT_EQ(run.out, announcement("/proc/version") + report + BANNER);
  EXPECT_EQ(run.status, 0);
}

// One thread does the whole scan: a pthread_create ends the run.
TEST(InputTest, NoThreadIsStarted) {
  Invocation invocation;
  invocation.generated = {{"in.txt", "strngth and rhythm, 1234 pssst.\n", 8 << 20}};
  invocation.args = {"in.txt"};
  invocation.forbidThreads = true;
  const Outcome run = runProgram(PROGRAM_PATH, invocation);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  const std::string unitReport = "strngth#\nrhythm,#\npssst.#\n";
  EXPECT_EQ(run.out.size(),
            announcement("in.txt").size() + unitReport.size() * ((8 << 20) / 32) + BANNER.size());
}

// Once standard output fails, the program stops reading: the announcement
// is its first write, so it reads nothing of a file of one giant word, and a
// read past the first blocks, which would fail and be reported, never comes.
// So too when the write that fails is the one before a read inside a giant
// word, after the lines of the short words before it (1 KiB of them).
TEST(OutputErrorTest, ReadingStopsAtTheFirstWriteError) {
  Invocation invocation;
  invocation.generated = {{"long.txt", "z", 64 << 20}};
  invocation.args = {"long.txt", "long.txt"};
  invocation.failReadName = "long.txt";
  invocation.failReadAfter = 8 << 20;
  expectWriteError(PROGRAM_PATH, "typo_check", invocation, OUTPUT_FAILURES.at(0));
  invocation.generated.clear();
  invocation.files = {{"long.txt", repeatToSize("pssst ", 6 * 200) + std::string(64 << 20, 'z')}};
  invocation.outputRoom = 1024;
  expectWriteError(PROGRAM_PATH, "typo_check", invocation,
                   *std::find_if(OUTPUT_FAILURES.begin(), OUTPUT_FAILURES.end(),
                                 [](const OutputFailure& failure) {
                                   return failure.output == Stdout::FileAtItsSizeLimit;
                                 }));
}

class OutputErrorTest : public ::testing::TestWithParam<OutputFailure> {};

// The write error is all that the run says: once it has failed, no later
// name is opened, so that none adds a message of its own (out.txt, named
// last, is where standard output goes when it is a file).
TEST_P(OutputErrorTest, LostOutputFailsTheRun) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"a.txt", "missing", "out.txt"}}) {
    Invocation invocation;
    invocation.files = {{"a.txt", "pssst\n"}, {"out.txt", ""}};
    invocation.outputFile = "out.txt";
    invocation.args = args;
    expectWriteError(PROGRAM_PATH, "typo_check", invocation, GetParam());
  }
}

INSTANTIATE_TEST_SUITE_P(StandardOutput, OutputErrorTest, ::testing::ValuesIn(OUTPUT_FAILURES),
                         RowName());

}  // namespace
