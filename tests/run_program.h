// Runs a built program from the outside, as a user would: in a fresh
// temporary directory that holds the fixture files a case needs, with the
// given arguments, and gives back what it wrote and how it ended.
#pragma once

#include <chrono>
#include <concepts>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// A fresh directory under the system's temporary folder, removed with its
// contents when it goes out of scope.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes a file of that name and content into the directory; gives its path.
  std::filesystem::path write(const std::string& name, const std::string& content) const;

 private:
  std::filesystem::path path_;
};

// Where the program's standard output goes.
enum class Stdout {
  Captured,           // a pipe read by the test
  Full,               // /dev/full: every write fails with ENOSPC
  Closed,             // descriptor 1 closed: every write fails with EBADF
  BrokenPipe,         // a pipe whose reader has gone, SIGPIPE at its default
  BrokenPipeIgnored,  // the same with SIGPIPE ignored: writes fail with EPIPE
  AppendToFile,       // appended to the fixture file named by Invocation::outputFile
  NoProgress,         // a pipe to which every write(2) returns 0, through a preloaded write
  DevNull,            // /dev/null
  // Appended to the file named by Invocation::outputFile (one of its own when
  // none is named) under a file-size limit that the file has reached, or
  // will after Invocation::outputRoom more bytes, with SIGXFSZ ignored: a
  // write past it fails with EFBIG, as under `ulimit -f`.
  FileAtItsSizeLimit,
};

// A large fixture file, written piece by piece so that the test process never
// holds it: unit repeated up to size bytes.
struct GeneratedFile {
  std::string name;
  std::string unit;
  std::size_t size = 0;
};

struct Invocation {
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> files;  // name, content
  std::vector<GeneratedFile> generated;
  std::vector<std::string> directories;
  std::vector<std::string> unreadable;  // files that exist but may not be read (mode 000)
  std::vector<std::string> fifos;       // named pipes, for input that comes slowly
  std::vector<std::pair<std::string, std::string>> symlinks;  // name, target
  Stdout output = Stdout::Captured;
  std::string outputFile;      // for Stdout::AppendToFile and Stdout::FileAtItsSizeLimit
  std::size_t outputRoom = 0;  // for Stdout::FileAtItsSizeLimit
  // Standard error into the pipe of a captured standard output, as 2>&1 does,
  // so that the order of the two shows in Outcome::out.
  bool errorsIntoOutput = false;
  // Run with a pthread_create that ends the run with status 99.
  bool forbidThreads = false;
  // Fixture files whose content is read back after the run, into Outcome::readBack.
  std::vector<std::string> readBack;
  // Keep the size of each write(2) to standard output, into Outcome::writes
  // (through a preloaded write).
  bool recordWrites = false;
  // Run as the unprivileged user "nobody" when the tests run as root, who
  // could read the unreadable files.
  bool unprivileged = false;
  // When not 0, the program's address space is limited to this many bytes.
  std::size_t addressSpaceLimit = 0;
  // The program is ended by SIGXCPU after this much processor time, and
  // killed after wallSecondsLimit seconds: guards, so that a run that spins
  // or waits for ever fails with a message of its own rather than hanging
  // the test.  Every run has them; a case whose fault would be such a run
  // sets them tighter.  The longest run takes some 8 s of a quiet machine's
  // time; the wall-time guard leaves room for a machine loaded many times
  // over, and stays under the test's own time limit (tests/CMakeLists.txt).
  unsigned cpuSecondsLimit = 30;
  unsigned wallSecondsLimit = 90;
  // When set, the bytes of the file of this name from offset failReadAfter
  // on cannot be read: a read that starts there fails with EIO (through a
  // preloaded read).
  std::string failReadName;
  std::size_t failReadAfter = 0;
  // Called while the program runs, with its directory and the read end of
  // its captured standard output; gives back what it read from that, which
  // then opens Outcome::out.
  std::function<std::string(const std::filesystem::path& directory, int stdoutFd)> whileRunning;
  // Called with the program's directory on a thread of its own while the
  // program runs and its output is read: to write into its named pipes.  A
  // write to a pipe that has lost its reader fails with EPIPE there; the
  // SIGPIPE it raises ends nothing.
  std::function<void(const std::filesystem::path& directory)> feed;
};

// Whether the programs under test run under AddressSanitizer, which needs
// far more address space than any limit a test would set.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool UNDER_ADDRESS_SANITIZER = true;
#else
constexpr bool UNDER_ADDRESS_SANITIZER = false;
#endif

// The status of a run whose privileges could not be dropped.
constexpr int CANNOT_DROP_PRIVILEGES = 125;

struct Outcome {
  std::string out;  // standard output, byte for byte
  std::string err;  // standard error
  int status = -1;  // exit status, or 128 + the number of the signal that ended it
  // The program's peak resident memory.  It counts the test process's own
  // memory from before the exec as well, so only differences between runs mean much.
  long maxResidentKiB = 0;
  std::vector<std::string> readBack;  // as Invocation::readBack names them
  std::vector<std::size_t> writes;    // with Invocation::recordWrites
};

Outcome runProgram(const std::string& program, const Invocation& invocation);

// The ways a program's standard output can fail, each with the reason the
// system gives for it.
struct OutputFailure {
  const char* name;
  Stdout output;
  const char* reason;
};

inline const std::vector<OutputFailure> OUTPUT_FAILURES = {
    {"Full", Stdout::Full, "No space left on device"},
    {"Closed", Stdout::Closed, "Bad file descriptor"},
    {"PipeWithSigpipeIgnored", Stdout::BrokenPipeIgnored, "Broken pipe"},
    {"WriteMakesNoProgress", Stdout::NoProgress, "No space left on device"},
    {"FileAtItsSizeLimit", Stdout::FileAtItsSizeLimit, "File too large"},
};

// Runs program with its standard output failing as failure says, and checks
// that it reports "NAME: write error: REASON" on standard error and exits 1.
void expectWriteError(const std::string& program, const std::string& name, Invocation invocation,
                      const OutputFailure& failure);

// Runs program with its standard output a pipe whose reader has gone, and
// checks that SIGPIPE ends it quietly, as it ends any filter.
void expectEndedBySigpipe(const std::string& program, Invocation invocation);

// Runs program under every address-space limit from 4 to 16 MiB, in steps of
// 64 KiB, so that memory runs out at every point of a run, and checks that
// no run is ended by a signal (an abort, say).  Gives the outcomes of the
// runs that could start at all (the others end with status 127).
std::vector<Outcome> runUnderMemoryPressure(const std::string& program, Invocation invocation);

using WhileRunning = std::function<std::string(const std::filesystem::path&, int)>;

// A whileRunning that writes size copies of byte into the named pipe of that
// name in the program's directory, then closes it; it stops early when the
// program stops reading.
WhileRunning feedPipe(const std::string& name, char byte, std::size_t size);

// The status that the preloaded pthread_create ends a run with.
constexpr int STARTED_A_THREAD = 99;

// The whole content of the file at path, read to its end.
std::string readFile(const std::filesystem::path& path);

// A pipe keeps a write of PIPE_BUF bytes or fewer whole when other runs
// write to it at the same time: no write of out (of the given sizes) may be
// longer, unless it is a piece of one line alone, and no line of at most
// `whole` bytes (PIPE_BUF at the most) may be split between two.  Gives what
// breaks that, or nothing.
std::string tornLines(const std::string& out, const std::vector<std::size_t>& writes,
                      std::size_t whole);

// A feed that writes content into the named pipe of that name in the
// program's directory, with the pipe's capacity set to capacity bytes, then
// closes it; it stops early when the program stops reading.
std::function<void(const std::filesystem::path&)> feedPipeWith(const std::string& name,
                                                               std::string content, int capacity);

// unit repeated up to size bytes (the last copy cut short).
std::string repeatToSize(const std::string& unit, std::size_t size);

// A table row's text, made only when its test runs: a literal, or a recipe
// for a large one.  gtest builds every row of every table when the process
// starts, whichever test it was started for, and ctest starts one process a
// test: a row that held megabytes would cost every one of them.
class Text {
 public:
  Text(const char* literal) : Text(std::string(literal)) {}
  Text(std::string literal) : make_([literal = std::move(literal)] { return literal; }) {}
  template <std::invocable Recipe>
  Text(Recipe recipe) : make_(std::move(recipe)) {}

  std::string operator()() const { return make_(); }

 private:
  std::function<std::string()> make_;
};

// How the wall-time guard's wait ended.
enum class GuardWait { Stopped, TimedOut };

// The wall-time guard's wait: until stop is requested or limit has passed.
// Only stop.stop_requested() tells the two apart: libstdc++ 12's stop_token
// overload of condition_variable_any::wait_until returns false, as for a
// time-out, when the stop comes between its first check and its wait (the
// standard asks for pred() there).  beforeWait, when
// set, is called in that window each time the wait is about to block, so
// that a test can put a stop there.
GuardWait waitForStopOrLimit(std::stop_token stop, std::chrono::milliseconds limit,
                             const std::function<void()>& beforeWait = {});

// Names a parameterised test after the `name` field of its row.
struct RowName {
  template <typename Info>
  std::string operator()(const Info& row) const {
    return row.param.name;
  }
};

}  // namespace testing_support
