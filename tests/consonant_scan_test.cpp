// consonant_scan run as a user runs it: which tokens of Error_find.txt reach
// the report line and how they are laid out, and how a missing input or a
// failing standard output is answered.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <string_view>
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

Outcome scan(const std::string& input, std::vector<std::string> args = {}) {
  Invocation invocation;
  invocation.args = std::move(args);
  invocation.files = {{"Error_find.txt", input}};
  return runProgram(PROGRAM_PATH, invocation);
}

struct ScanCase {
  const char* name;
  Text input;
  Text report;  // the whole of standard output
};

void PrintTo(const ScanCase& c, std::ostream* os) {
  *os << c.name;
}

class ReportTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ReportTest, PrintsExactlyTheConsonantTokens) {
  const Outcome run = scan(GetParam().input());
  EXPECT_EQ(run.out, GetParam().report());
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, ReportTest,
    ::testing::Values(
        ScanCase{"EmptyFile", "", "\n"}, ScanCase{"OnlyWhitespace", " \t\r\n\v\f\n", "\n"},
        ScanCase{"NothingFound", "The quick brown fox, 1234 ... \"?\"\n", "\n"},
        ScanCase{"FourConsonantsAreNotEnough", "psst\n", "\n"},
        ScanCase{"FiveFollowFiveSpaces", "pssst\n", "     pssst\n"},
        ScanCase{"TenFillTheField", "bcdfghjklm\n", "bcdfghjklm\n"},
        ScanCase{"ElevenRunIntoTheFieldBefore", "pssst bcdfghjklmn\n", "     pssstbcdfghjklmn\n"},
        ScanCase{"UppercaseDisqualifies", "Crwth PSSST psSst\n", "\n"},
        ScanCase{"LowercaseVowelDisqualifies", "bcdfga abcdf\n", "\n"},
        ScanCase{"YIsAConsonant", "rhythm crypt\n", "    rhythm     crypt\n"},
        ScanCase{"DigitsCutAndNeverPrint", "bcdfg2024hjklm 12345 x9\n", "     bcdfg     hjklm\n"},
        ScanCase{"QuotesAndApostrophesCut", "\"pssst\" brrrr'd\n", "     pssst     brrrr\n"},
        ScanCase{"LeadingAndTrailingDelimitersYieldNothing", "((pssst)).,\n", "     pssst\n"},
        ScanCase{"HyphenSlashAndBracketsStayInside", "brr-brr c/d/f [xyz] sh_sh\n",
                 "   brr-brr     c/d/f     [xyz]     sh_sh\n"},
        ScanCase{"ControlAndNulBytesCount",
                 "\x01\x02"s
                 "bcd b\0cdf\n"s,
                 "     \x01\x02"s
                 "bcd     b\0cdf\n"s},
        ScanCase{"HighBytesCountOnePerByte",
                 "\xd0\xb6\xd0\xb6 \xd0\xb6\xd0\xb6\xd0\xb6 \xff\x80\xfe\xfd\x81\n",
                 "    \xd0\xb6\xd0\xb6\xd0\xb6     \xff\x80\xfe\xfd\x81\n"},
        ScanCase{"AllLinesGoOnOneLine", "pssst\nbrrrr\n\nhmmmm\n",
                 "     pssst     brrrr     hmmmm\n"},
        ScanCase{"CarriageReturnsAreWhitespace", "pssst\r\nbrrrr\r\n", "     pssst     brrrr\n"},
        ScanCase{"LastWordWithoutLineEnd", "hello pssst", "     pssst\n"},
        ScanCase{"LastTokenAfterADelimiter", "ab 1hmmmm", "     hmmmm\n"},
        ScanCase{"OneVeryLongLine", [] { return repeatToSize("ab pssst ", 9 * 200000); },
                 [] { return repeatToSize("     pssst", 10 * 200000) + "\n"; }},
        ScanCase{"BinaryBytes", "\x7f\x1b\xc3\xa0\xa1\xfe \xf0\x8c\x00 \xe2\x82"s,
                 "    \x7f\x1b\xc3\xa0\xa1\xfe\n"}),
    RowName());

// Each delimiter cuts: without the cut the eleven bytes would print as one
// token, since each of them would count as a consonant.
class DelimiterTest : public ::testing::TestWithParam<char> {};

TEST_P(DelimiterTest, CutsAWordInTwo) {
  const Outcome run = scan("bcdfg"s + GetParam() + "hjklm\n");
  EXPECT_EQ(run.out, "     bcdfg     hjklm\n");
  EXPECT_EQ(run.status, 0);
}

// Each row is named after its delimiter.
std::string delimiterName(const ::testing::TestParamInfo<char>& row) {
  switch (row.param) {
    case ',':
      return "Comma";
    case ';':
      return "Semicolon";
    case ':':
      return "Colon";
    case '.':
      return "FullStop";
    case '"':
      return "DoubleQuote";
    case '!':
      return "ExclamationMark";
    case '?':
      return "QuestionMark";
    case '(':
      return "OpeningParenthesis";
    case ')':
      return "ClosingParenthesis";
    case '\'':
      return "Apostrophe";
    default:
      return std::string("Digit") + row.param;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryDelimiterInsideAWord, DelimiterTest,
                         ::testing::ValuesIn(std::string_view(",;:.\"!?()0123456789'")),
                         delimiterName);

// Words and tokens that meet the edge of a read block are judged whole.
TEST(BlockBoundaryTest, WordsAcrossTheEdgeOfARead) {
  const std::string lead(BLOCK - 5, ' ');
  EXPECT_EQ(scan(lead + "bcdfghjklm\n").out, "bcdfghjklm\n");           // straddles the edge
  EXPECT_EQ(scan(lead + "pssst pssst").out, "     pssst     pssst\n");  // ends on it
  EXPECT_EQ(scan(lead + "pssst" + "a\n").out, "\n");  // a vowel just past it spoils the token
  EXPECT_EQ(scan(lead + "pssst" + "1hmmmm").out, "     pssst     hmmmm\n");
}

// A word of many tokens, longer than several reads, which cut it at every
// offset of its 9-byte unit: every token is judged, in order, and only once.
TEST(BlockBoundaryTest, AWordOfManyTokensAcrossSeveralReads) {
  const std::string word = repeatToSize("pssst,ab.", 3 * BLOCK + 8);  // ends in "ps"
  EXPECT_EQ(scan(word).out, repeatToSize("     pssst", 10 * ((3 * BLOCK + 8) / 9)) + "\n");
}

TEST(BlockBoundaryTest, AWordLargerThanSeveralReadsIsPrintedWhole) {
  const std::string giant(3 * BLOCK + 17, 'z');
  EXPECT_EQ(scan("pssst " + giant).out, "     pssst" + giant + "\n");
}

TEST(CommandLineTest, ArgumentsAreIgnored) {
  const Outcome run = scan("pssst\n", {"--help", "other.txt", ""});
  EXPECT_EQ(run.out, "     pssst\n");
  EXPECT_EQ(run.status, 0);
}

TEST(InputErrorTest, MissingFileCannotOpen) {
  const Outcome run = runProgram(PROGRAM_PATH, Invocation{});
  EXPECT_EQ(run.out, "File can not open!\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 1);
}

TEST(InputErrorTest, DirectoryCannotOpen) {
  Invocation invocation;
  invocation.directories = {"Error_find.txt"};
  const Outcome run = runProgram(PROGRAM_PATH, invocation);
  EXPECT_EQ(run.out, "File can not open!\n");
  EXPECT_EQ(run.status, 1);
}

// A directory is told by what it is, before memory is taken for reading it:
// under the tightest address-space limit that the program starts under (in
// steps of 64 KiB), where a file's first read finds no memory, a directory
// still cannot be opened.
TEST(InputErrorTest, DirectoryCannotOpenUnderATightMemoryLimit) {
  if (testing_support::UNDER_ADDRESS_SANITIZER) GTEST_SKIP() << "ASan needs the address space";
  Invocation file;
  file.files = {{"Error_find.txt", "pssst\n"}};
  Outcome fileRun;
  for (std::size_t limit = 1 << 20; limit <= std::size_t{64} << 20; limit += 64 << 10) {
    file.addressSpaceLimit = limit;
    fileRun = runProgram(PROGRAM_PATH, file);
    if (fileRun.status != 127) break;  // 127: too little to start at all
  }
  const std::size_t limit = file.addressSpaceLimit;
  ASSERT_EQ(fileRun.err, "consonant_scan: Error_find.txt: Cannot allocate memory\n")
      << "under " << (limit >> 10) << " KiB";
  Invocation directory;
  directory.directories = {"Error_find.txt"};
  directory.addressSpaceLimit = limit;
  const Outcome run = runProgram(PROGRAM_PATH, directory);
  EXPECT_EQ(run.out, "File can not open!\n") << "under " << (limit >> 10) << " KiB";
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 1);
}

// A read that fails partway: the line end still follows the tokens found
// before it, the failure is told, and the run fails; the token the failure
// cut short is not judged, but those of its word before it are.  In a small
// file, and where the failure falls in the second block.
TEST(InputErrorTest, ReadErrorPartwayFailsTheRun) {
  struct Row {
    std::string content;
    std::size_t readable;
    std::string report;
  };
  for (const Row& row : {
           Row{"brrrr pssst,pssst\n", 14, "     brrrr     pssst\n"},  // "... pssst,ps"
           Row{"brrrr pssst\n", 9, "     brrrr\n"},                   // "brrrr pss"
           Row{repeatToSize("pssst ", 3 * BLOCK), BLOCK + 10,
               repeatToSize("     pssst", 10 * ((BLOCK + 10) / 6)) +
                   "\n"},  // 43692 words, then "ps"
       }) {
    Invocation invocation;
    invocation.files = {{"Error_find.txt", row.content}};
    invocation.failReadName = "Error_find.txt";
    invocation.failReadAfter = row.readable;
    const Outcome run = runProgram(PROGRAM_PATH, invocation);
    EXPECT_EQ(run.out, row.report);
    EXPECT_EQ(run.err, "consonant_scan: Error_find.txt: Input/output error\n");
    EXPECT_EQ(run.status, 1);
  }
}

// A file that opens but whose first read fails (as /proc/self/mem does) is
// one that cannot be opened, as far as the user is concerned.
TEST(InputErrorTest, FileWhoseFirstReadFailsCannotOpen) {
  Invocation invocation;
  invocation.files = {{"Error_find.txt", "pssst\n"}};
  invocation.failReadName = "Error_find.txt";
  invocation.failReadAfter = 0;
  const Outcome run = runProgram(PROGRAM_PATH, invocation);
  EXPECT_EQ(run.out, "File can not open!\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 1);
}

TEST(InputErrorTest, UnreadableFileCannotOpen) {
  Invocation invocation;
  invocation.unreadable = {"Error_find.txt"};
  invocation.unprivileged = true;
  const Outcome run = runProgram(PROGRAM_PATH, invocation);
  if (run.status == CANNOT_DROP_PRIVILEGES) GTEST_SKIP() << "cannot run as an unprivileged user";
  EXPECT_EQ(run.out, "File can not open!\n");
  EXPECT_EQ(run.status, 1);
}

// The program holds a few blocks of ordinary text, never the whole file: a
// large file takes no more memory than a small one.
TEST(MemoryTest, PeakMemoryDoesNotGrowWithTheInput) {
  const std::string prose =
      "Typing errors hide in plain sight, but strngth and rhythm slip past.\n";
  Invocation invocation;
  invocation.generated = {{"Error_find.txt", prose, prose.size()}};
  const Outcome small = runProgram(PROGRAM_PATH, invocation);
  invocation.generated = {{"Error_find.txt", prose, 16 << 20}};
  const Outcome large = runProgram(PROGRAM_PATH, invocation);
  EXPECT_EQ(large.status, 0);
  EXPECT_EQ(large.out.substr(0, small.out.size() - 1), small.out.substr(0, small.out.size() - 1));
  EXPECT_LT(large.maxResidentKiB - small.maxResidentKiB, 4096)
      << "small: " << small.maxResidentKiB << " KiB, large: " << large.maxResidentKiB << " KiB";
}

// The mask scan holds a token only while it may still be printed, and no
// word at all: a giant word of many tokens, or one giant token that a vowel
// spoils at once, runs under an address-space limit far below its size.
// The word loop holds every word whole: under the limit the word is too long
// for the memory left.
struct GiantWordCase {
  const char* name;
  std::string unit;    // repeated up to 64 MiB, with no whitespace
  std::string report;  // the field of each unit
};

class GiantWordTest : public ::testing::TestWithParam<GiantWordCase> {};

TEST_P(GiantWordTest, IsHeldOnlyByTheWordLoop) {
  constexpr std::size_t SIZE = 64 << 20;
  const GiantWordCase& c = GetParam();
  const bool limited = !testing_support::UNDER_ADDRESS_SANITIZER;  // ASan needs the address space
  Invocation invocation;
  invocation.generated = {{"Error_find.txt", c.unit, SIZE}};
  if (limited) invocation.addressSpaceLimit = std::size_t{48} << 20;
  const Outcome run = runProgram(PROGRAM_PATH, invocation);
  const bool held = RUNS_THE_WORD_LOOP && limited;
  const std::string expected =
      held ? "\n" : repeatToSize(c.report, SIZE / c.unit.size() * c.report.size()) + "\n";
  EXPECT_EQ(run.out.size(), expected.size());
  EXPECT_TRUE(run.out == expected);
  EXPECT_EQ(run.err, held ? "consonant_scan: Error_find.txt: Cannot allocate memory\n" : "");
  EXPECT_EQ(run.status, held ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(MemoryTest, GiantWordTest,
                         ::testing::Values(GiantWordCase{"OfManyTokens", "pssst,brr.",
                                                         "     pssst"},
                                           GiantWordCase{"OfOneTokenSpoiledAtOnce", "a", ""}),
                         RowName());

// A giant token of consonant characters may still be printed until it ends,
// so every scan holds it whole, once: the run takes about its size in memory
// more than a small run does, and prints it whole.
TEST(MemoryTest, GiantTokenOfAFileIsHeldWholeOnce) {
  constexpr std::size_t SIZE = 64 << 20;
  Invocation invocation;
  invocation.files = {{"Error_find.txt", "pssst\n"}};
  const Outcome small = runProgram(PROGRAM_PATH, invocation);
  invocation.files.clear();
  invocation.generated = {{"Error_find.txt", "z", SIZE}};
  const Outcome run = runProgram(PROGRAM_PATH, invocation);
  EXPECT_EQ(run.out.size(), SIZE + 1);
  EXPECT_TRUE(run.out == std::string(SIZE, 'z') + "\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  if (!testing_support::UNDER_ADDRESS_SANITIZER) {
    EXPECT_LT(run.maxResidentKiB - small.maxResidentKiB, long{SIZE >> 10} + 8192);
  }
}

// A giant token takes little more address space than its own size: the
// block grows by about a quarter at a time, and moves its pages rather than
// copying them.
TEST(MemoryTest, GiantTokenFitsInAQuarterMoreAddressSpaceThanItsSize) {
  if (testing_support::UNDER_ADDRESS_SANITIZER) GTEST_SKIP() << "ASan needs the address space";
  constexpr std::size_t SIZE = std::size_t{300} << 20;
  Invocation invocation;
  invocation.generated = {{"Error_find.txt", "z", SIZE}};
  invocation.addressSpaceLimit = std::size_t{400} << 20;
  const Outcome run = runProgram(PROGRAM_PATH, invocation);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out.size(), SIZE + 1);
  EXPECT_EQ(run.status, 0);
}

// However short memory is, a run that starts prints its report, or says that
// memory ran out and fails; it is never ended by an abort.
TEST(MemoryTest, NoMemoryLimitEndsARunByASignal) {
  if (testing_support::UNDER_ADDRESS_SANITIZER) GTEST_SKIP() << "ASan needs the address space";
  Invocation invocation;
  invocation.files = {{"Error_find.txt", "pssst\n"}};
  for (const Outcome& run : testing_support::runUnderMemoryPressure(PROGRAM_PATH, invocation)) {
    if (run.status == 0) {
      EXPECT_EQ(run.out, "     pssst\n");
    } else {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, "consonant_scan: Error_find.txt: Cannot allocate memory\n");
    }
  }
}

// A stream's giant token must be held whole; one too long for the memory
// left ends the scan with a diagnostic, not an abort.
TEST(MemoryTest, GiantTokenOfAPipeTooLongForTheMemoryLeft) {
  if (testing_support::UNDER_ADDRESS_SANITIZER) GTEST_SKIP() << "ASan needs the address space";
  Invocation invocation;
  invocation.fifos = {"Error_find.txt"};
  invocation.addressSpaceLimit = std::size_t{48} << 20;
  invocation.whileRunning = testing_support::feedPipe("Error_find.txt", 'z', 80 << 20);
  const Outcome run = runProgram(PROGRAM_PATH, invocation);
  EXPECT_EQ(run.out, "\n");
  EXPECT_EQ(run.err, "consonant_scan: Error_find.txt: Cannot allocate memory\n");
  EXPECT_EQ(run.status, 1);
}

// Error_find.txt is also where standard output goes (consonant_scan >>
// Error_find.txt): scanning it would read the report back in and grow the
// file until the disk is full.
TEST(InputErrorTest, InputThatIsAlsoTheOutputIsNotScanned) {
  Invocation invocation;
  invocation.files = {{"Error_find.txt", "pssst\n"}};
  invocation.output = testing_support::Stdout::AppendToFile;
  invocation.outputFile = "Error_find.txt";
  invocation.readBack = {"Error_find.txt"};
  const Outcome run = runProgram(PROGRAM_PATH, invocation);
  EXPECT_EQ(run.readBack.at(0), "pssst\n");
  EXPECT_EQ(run.err, "consonant_scan: Error_find.txt: input file is also the output\n");
  EXPECT_EQ(run.status, 1);
}

// What the report line of text must be, by the rules as the program's
// description gives them, written out here: a token is a run of bytes that
// are neither whitespace nor one of the 22 delimiters; it is printed when it
// has five bytes or more and no lowercase vowel or uppercase letter, padded
// on the left to 10 columns.
std::string reportOf(std::string_view text) {
  constexpr std::string_view CUTS = " \t\n\v\f\r,;:.\"!?()0123456789'";
  constexpr std::string_view NOT_CONSONANTS = "aeiouABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string report;
  for (std::size_t start = text.find_first_not_of(CUTS); start != std::string_view::npos;
       start = text.find_first_not_of(CUTS, start)) {
    const std::string_view token = text.substr(start, text.find_first_of(CUTS, start) - start);
    if (token.size() >= 5 && token.find_first_of(NOT_CONSONANTS) == std::string_view::npos) {
      report += std::string(10 - std::min<std::size_t>(token.size(), 10), ' ');
      report += token;
    }
    start += token.size();
  }
  return report + "\n";
}

// A file whose size reads 0 but which has content is read to its end, as
// any file is.  /proc/filesystems names sysfs and tmpfs, which are printed.
TEST(InputTest, ProcFileIsScannedInFull) {
  const std::string content = testing_support::readFile("/proc/filesystems");
  const std::string report = reportOf(content);
  ASSERT_NE(report, "\n") << "no printed token in " << content;
  Invocation invocation;
  invocation.symlinks = {{"Error_find.txt", "/proc/filesystems"}};
  const Outcome run = runProgram(PROGRAM_PATH, invocation);
  EXPECT_EQ(run.out, report);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
}

// One thread does the whole scan: a pthread_create ends the run.
TEST(InputTest, NoThreadIsStarted) {
  Invocation invocation;
  invocation.generated = {{"Error_find.txt", "strngth and rhythm, 1234 pssst.\n", 8 << 20}};
  invocation.forbidThreads = true;
  const Outcome run = runProgram(PROGRAM_PATH, invocation);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.size(), 3 * 10 * ((8 << 20) / 32) + 1);  // strngth, rhythm, pssst
}

// Once standard output fails, the program stops reading: of a long file it
// reads no more than the first blocks, so a read past them, which would fail
// and be reported, never comes.
TEST(OutputErrorTest, ReadingStopsAtTheFirstWriteError) {
  Invocation invocation;
  invocation.generated = {{"Error_find.txt", "pssst ", 64 << 20}};
  invocation.failReadName = "Error_find.txt";
  invocation.failReadAfter = 8 << 20;
  expectWriteError(PROGRAM_PATH, "consonant_scan", invocation, OUTPUT_FAILURES.at(0));
}

// Into a pipe, the input a regular file, whose reads never wait: a report
// of up to PIPE_BUF bytes, its line end included, goes out in one write, and
// a longer one in writes of PIPE_BUF bytes at the most.
TEST(PipeTest, TheReportGoesOutInWritesOfAPipeBufAtTheMost) {
  for (const std::size_t tokens : {409UL, 410UL, 4000UL}) {  // 4091, 4101, 40001 bytes
    Invocation invocation;
    invocation.files = {{"Error_find.txt", repeatToSize("bcdfg ", 6 * tokens)}};
    invocation.recordWrites = true;
    const Outcome run = runProgram(PROGRAM_PATH, invocation);
    const std::string report = repeatToSize("     bcdfg", 10 * tokens) + "\n";
    EXPECT_TRUE(run.out == report) << tokens << " tokens";
    std::size_t written = 0;
    for (const std::size_t size : run.writes) {
      EXPECT_LE(size, std::size_t{PIPE_BUF}) << tokens << " tokens";
      written += size;
    }
    EXPECT_EQ(written, report.size());
    if (report.size() <= PIPE_BUF) {
      EXPECT_EQ(run.writes.size(), 1U) << tokens << " tokens";
    }
  }
}

// Eight runs at once into one pipe, as `xargs -P` starts them, each with a
// report shorter than PIPE_BUF: every line that comes out is one run's whole
// report, round after round.
TEST(PipeTest, RunsSideBySideWriteWholeReports) {
  constexpr int RUNS = 8;
  constexpr int ROUNDS = 10;
  std::vector<std::unique_ptr<testing_support::ScratchDirectory>> folders;
  std::map<std::string, int> expected;  // report, how often
  for (int run = 0; run < RUNS; ++run) {
    folders.push_back(std::make_unique<testing_support::ScratchDirectory>());
    const std::string token(5 + static_cast<std::size_t>(run), "bcdfghjk"[run]);
    folders.back()->write("Error_find.txt", repeatToSize(token + ",", 300 * (token.size() + 1)));
    expected[repeatToSize(std::string(10 - std::min<std::size_t>(token.size(), 10), ' ') + token,
                          300 * std::max<std::size_t>(token.size(), 10))] += ROUNDS;
  }
  int ends[2] = {-1, -1};
  ASSERT_EQ(::pipe(ends), 0);
  std::vector<pid_t> children;
  for (int round = 0; round < ROUNDS; ++round) {
    for (const auto& folder : folders) {
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
      posix_spawn_file_actions_addclose(&actions, ends[0]);
      posix_spawn_file_actions_addchdir_np(&actions, folder->path().c_str());
      std::vector<char*> argv = {const_cast<char*>(PROGRAM_PATH), nullptr};
      pid_t child = 0;
      ASSERT_EQ(posix_spawn(&child, PROGRAM_PATH, &actions, nullptr, argv.data(), environ), 0);
      posix_spawn_file_actions_destroy(&actions);
      children.push_back(child);
    }
  }
  ::close(ends[1]);
  std::string out;
  char buffer[65536];
  for (ssize_t got = 0; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
    out.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(ends[0]);
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::map<std::string, int> seen;
  for (std::size_t start = 0; start < out.size();) {
    const std::size_t end = out.find('\n', start);
    seen[out.substr(start, end - start)] += 1;
    start = end == std::string::npos ? out.size() : end + 1;
  }
  EXPECT_EQ(seen.size(), expected.size()) << "torn reports among " << seen.size() << " lines";
  EXPECT_TRUE(seen == expected);
}

// What is found goes out before a read that may wait: with the input a
// named pipe that stays open, the fields of what came first arrive before
// the writer sends the rest.  The mask scans judge each token as it ends,
// so the fields of a word still open go out too; the word loop judges a
// word's tokens once the word has ended, and of its run the row checks
// only the whole report: that nothing comes early cannot be told without
// a clock.
struct FlushCase {
  const char* name;
  std::string first;  // written before the test waits for the output
  std::string rest;   // written once the early output has come
  std::string early;  // the output that must come before the rest is sent
  std::string late;   // what comes after it
};

class FlushTest : public ::testing::TestWithParam<FlushCase> {};

TEST_P(FlushTest, FieldsReachThePipeBeforeTheProgramWaitsForInput) {
  const FlushCase& c = GetParam();
  std::promise<void> earlyCame;
  Invocation invocation;
  invocation.fifos = {"Error_find.txt"};
  invocation.feed = [&c,
                     came = earlyCame.get_future().share()](const std::filesystem::path& folder) {
    const int writer = ::open((folder / "Error_find.txt").c_str(), O_WRONLY | O_CLOEXEC);
    if (writer < 0) return;
    EXPECT_EQ(::write(writer, c.first.data(), c.first.size()), std::ssize(c.first));
    came.wait();
    EXPECT_EQ(::write(writer, c.rest.data(), c.rest.size()), std::ssize(c.rest));
    ::close(writer);
  };
  std::string seen;
  invocation.whileRunning = [&](const std::filesystem::path&, int stdoutFd) {
    // A read waits for the program, with no clock of its own: a program that
    // held its fields back for ever is killed by the wall-time guard, which
    // ends the read.
    char chunk[64];
    while (seen.size() < c.early.size()) {
      const ssize_t n =
          ::read(stdoutFd, chunk, std::min(sizeof chunk, c.early.size() - seen.size()));
      if (n <= 0) break;
      seen.append(chunk, static_cast<std::size_t>(n));
    }
    earlyCame.set_value();
    return seen;
  };
  const Outcome run = runProgram(PROGRAM_PATH, invocation);
  EXPECT_EQ(seen, c.early);
  EXPECT_EQ(run.out, c.early + c.late);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
}

INSTANTIATE_TEST_SUITE_P(Fifo, FlushTest,
                         ::testing::Values(FlushCase{"AfterAWordEnds", "ok pssst ", "brrrr\n",
                                                     "     pssst", "     brrrr\n"},
                                           FlushCase{"InsideAWordWithTheMasks", "pssst,bcd", "fg\n",
                                                     RUNS_THE_WORD_LOOP ? "" : "     pssst",
                                                     RUNS_THE_WORD_LOOP ? "     pssst     bcdfg\n"
                                                                        : "     bcdfg\n"},
                                           // A printed token that ends at a block's edge, its
                                           // cut read before the block is whole; then a whole
                                           // block of cuts, which ends no token.
                                           FlushCase{"PrintedTokenAtABlockEdgeThenABlockOfCuts",
                                                     std::string(59, ' ') + "pssst ",
                                                     std::string(100, ' ') + "\n", "     pssst",
                                                     "\n"}),
                         RowName());

TEST(OutputErrorTest, PipeClosedByItsReaderEndsTheRunBySigpipe) {
  Invocation invocation;
  invocation.files = {{"Error_find.txt", "pssst\n"}};
  expectEndedBySigpipe(PROGRAM_PATH, invocation);
}

class OutputErrorTest : public ::testing::TestWithParam<OutputFailure> {};

// The report lost: of a token, an empty one, and one that a read error cut
// short before it was written.  Only the write error is told: the run stops
// at it, and says nothing of what went wrong before.
TEST_P(OutputErrorTest, LostReportFailsTheRun) {
  struct Row {
    const char* content;
    std::size_t readable;  // bytes; reading fails past them, or 0 for all
  };
  for (const Row& row : {Row{"pssst\n", 0}, Row{"", 0}, Row{"brrrr pssst\n", 9}}) {
    Invocation invocation;
    invocation.files = {{"Error_find.txt", row.content}};
    if (row.readable != 0) {
      invocation.failReadName = "Error_find.txt";
      invocation.failReadAfter = row.readable;
    }
    expectWriteError(PROGRAM_PATH, "consonant_scan", invocation, GetParam());
  }
}

TEST_P(OutputErrorTest, LostCannotOpenMessageStillFails) {
  expectWriteError(PROGRAM_PATH, "consonant_scan", Invocation{}, GetParam());
}

INSTANTIATE_TEST_SUITE_P(StandardOutput, OutputErrorTest, ::testing::ValuesIn(OUTPUT_FAILURES),
                         RowName());

}  // namespace
