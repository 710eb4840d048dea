/*
 * Sets up fixtures, forks, and in the child redirects the standard descriptors, applies limits and
 * executes the program, while the parent collects output, status and peak memory into an Outcome.
 * The order in runProgram carries the design: strings and pointer arrays are built before the
 * fork, the parent's write ends are closed before drain waits for end of file, and the guard
 * thread is joined before the child is reaped. The expect functions and runUnderMemoryPressure
 * change their own copy of an Invocation, hand it to runProgram and check what comes back.
 * feedPipe and feedPipeWith build callbacks that runProgram calls while the child runs.
 */
#include "run_program.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <stop_token>
#include <string_view>
#include <system_error>
#include <thread>

namespace testing_support {
namespace {

// Takes errno as it stands on entry, so it suits only a failure that has just set errno.
[[noreturn]] void fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Reads both pipes to their ends together, so that neither can fill up and
// stall the program while the other is being read.
void drain(int outFd, int errFd, std::string& out, std::string& err) {
  // This function takes over both descriptors and closes them at their ends. outFd may be -1, when
  // standard output is no pipe of ours.
  std::array<pollfd, 2> fds{{{outFd, POLLIN, 0}, {errFd, POLLIN, 0}}};
  std::array<std::string*, 2> sinks{&out, &err};
  std::array<char, 65536> chunk{};
  // errFd is counted unchecked, so it must be open: the count starts at 2 with a captured output
  // and at 1 without.
  int open = (outFd >= 0 ? 1 : 0) + 1;  // poll passes over a negative descriptor
  while (open > 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      fail("poll");
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      // Any event leads to a read, not POLLIN alone: a pipe whose writers have gone may report
      // just POLLHUP, and the read that returns 0 is what ends it.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, chunk.data(), chunk.size());
      if (n > 0) {
        sinks[i]->append(chunk.data(), static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        // The -1 makes both poll and the check above pass over this entry from now on. An
        // interrupted read does not come here and is tried again on the next round.
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

}  // namespace

// mkdtemp replaces the X's in place, so the pattern must be a writable string, and it creates the
// directory with mode 0700.
ScratchDirectory::ScratchDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tools-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp");
  path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path ScratchDirectory::write(const std::string& name,
                                              const std::string& content) const {
  const std::filesystem::path file = path_ / name;
  std::ofstream stream(file, std::ios::binary);
  stream.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Flushing before the check brings out an error in data still buffered, which the stream's
  // destructor would swallow.
  if (!stream.flush()) throw std::runtime_error("cannot write fixture " + name);
  return file;
}

Outcome runProgram(const std::string& program, const Invocation& invocation) {
  // Declared first so that it outlives the run: the files to read back and the record of writes
  // are read from it before it is removed.
  ScratchDirectory scratch;
  // Directories come before the files, whose names may lead into them.
  for (const auto& directory : invocation.directories) {
    std::filesystem::create_directories(scratch.path() / directory);
  }
  for (const auto& [name, content] : invocation.files) scratch.write(name, content);
  for (const auto& [name, unit, size] : invocation.generated) {
    std::ofstream stream(scratch.path() / name, std::ios::binary);
    // The chunk is the largest whole number of units within 1 MiB, so that chunks join without
    // breaking the pattern: a unit of 3 bytes gives 349525 * 3 = 1048575 bytes. The unit must hold
    // from 1 byte to 1 MiB: an empty one divides by zero, and a longer one gives an empty chunk
    // that never advances the loop.
    const std::string chunk = repeatToSize(unit, (1 << 20) / unit.size() * unit.size());
    for (std::size_t done = 0; done < size; done += chunk.size()) {
      stream.write(chunk.data(), static_cast<std::streamsize>(std::min(chunk.size(), size - done)));
    }
    if (!stream.flush()) throw std::runtime_error("cannot write fixture " + name);
  }
  for (const auto& name : invocation.fifos) {
    if (::mkfifo((scratch.path() / name).c_str(), 0600) != 0) fail("mkfifo");
  }
  for (const auto& [name, target] : invocation.symlinks) {
    std::filesystem::create_symlink(target, scratch.path() / name);
  }
  for (const auto& name : invocation.unreadable) {
    // The file is written while it still has its ordinary mode, and loses all permissions after
    // that.
    std::filesystem::permissions(scratch.write(name, "pssst\n"), std::filesystem::perms::none);
  }
  constexpr uid_t NOBODY = 65534;
  // When the tests do not run as root there is nothing to drop, and the program runs as the
  // current user.
  const bool dropPrivileges = invocation.unprivileged && ::geteuid() == 0;
  if (dropPrivileges) {
    // The directory starts as 0700, which would shut the other user out. 0755 lets that user enter
    // and list it but not create files in it.
    std::filesystem::permissions(scratch.path(), std::filesystem::perms::owner_all |
                                                     std::filesystem::perms::group_read |
                                                     std::filesystem::perms::group_exec |
                                                     std::filesystem::perms::others_read |
                                                     std::filesystem::perms::others_exec);
  }

  // The unprivileged user may not reach the build folder (a clone made by
  // mktemp -d is private), so it runs a copy kept beside its fixtures.
  std::string executable = program;
  if (dropPrivileges) {
    const std::filesystem::path copy = scratch.path() / ".program" / "run";
    std::filesystem::create_directory(copy.parent_path());
    std::filesystem::copy_file(program, copy);
    std::filesystem::permissions(copy.parent_path(), std::filesystem::perms::owner_all |
                                                         std::filesystem::perms::others_exec);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all |
                                           std::filesystem::perms::others_read |
                                           std::filesystem::perms::others_exec);
    executable = copy.string();
  }

  // The stand-ins preloaded into the program, for a failing read, for
  // pthread_create and for a write that takes nothing.
  const bool failRead = !invocation.failReadName.empty();
  std::string preload;
  // Joins the libraries with colons, as LD_PRELOAD expects: "a", then "a:b".
  const auto addPreload = [&preload](const char* library) {
    preload += std::string(preload.empty() ? "" : ":") + library;
  };
  if (failRead) addPreload(FAIL_READ_LIBRARY);
  if (invocation.forbidThreads) addPreload(NO_THREADS_LIBRARY);
  if (invocation.output == Stdout::NoProgress) addPreload(STALLED_WRITE_LIBRARY);
  if (invocation.recordWrites) addPreload(RECORD_WRITES_LIBRARY);
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // With a preload, the inherited ASAN_OPTIONS is left out here because a merged one is added
    // below; two entries of one name would leave it open which counts. Without a preload it passes
    // through unchanged.
    if (!(!preload.empty() && std::string_view(*entry).starts_with("ASAN_OPTIONS="))) {
      environment.emplace_back(*entry);
    }
  }
  const std::filesystem::path writesRecord = scratch.path() / ".writes";
  if (invocation.recordWrites) environment.push_back("RECORD_WRITES=" + writesRecord.string());
  if (failRead) {
    environment.push_back("FAIL_READ_NAME=" + invocation.failReadName);
    environment.push_back("FAIL_READ_AFTER=" + std::to_string(invocation.failReadAfter));
  }
  if (!preload.empty()) {
    environment.push_back("LD_PRELOAD=" + preload);
    // AddressSanitizer wants its runtime first; the preloaded stand-ins come first.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // The inherited options are kept and ours goes last: "detect_leaks=0" becomes
    // "detect_leaks=0:verify_asan_link_order=0".
    environment.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
                          ":verify_asan_link_order=0");
  }
  // These pointers lead into the strings of environment, which must not be changed or grown from
  // here to the fork.
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  // argv[0] stays the path the caller gave even when a copy is executed, so the program sees the
  // same name either way.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& arg : invocation.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  int outPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};
  // True for the four kinds that need a pipe. A new Stdout value counts as captured unless it is
  // excluded here, and it needs a case in the child's switch too.
  const bool captured = invocation.output != Stdout::Full && invocation.output != Stdout::Closed &&
                        invocation.output != Stdout::AppendToFile &&
                        invocation.output != Stdout::DevNull &&
                        invocation.output != Stdout::FileAtItsSizeLimit;
  // With O_CLOEXEC the pipe's own descriptors vanish at exec, and the program keeps just the
  // copies that dup2 makes on 1 and 2, which do not carry the flag.
  if (captured && ::pipe2(outPipe, O_CLOEXEC) != 0) {
    fail("pipe2");
  }
  const bool brokenPipe =
      invocation.output == Stdout::BrokenPipe || invocation.output == Stdout::BrokenPipeIgnored;
  if (brokenPipe) {
    ::close(outPipe[0]);  // the reader is gone before the program writes
    // Tells drain that there is nothing to read here and keeps it from closing the descriptor a
    // second time.
    outPipe[0] = -1;
  }
  if (::pipe2(errPipe, O_CLOEXEC) != 0) fail("pipe2");

  // Made before the fork, since building a string may allocate, which the child must not do.
  const std::string outputPath =
      (scratch.path() / (invocation.outputFile.empty() ? ".stdout" : invocation.outputFile))
          .string();
  const pid_t pid = ::fork();
  if (pid < 0) fail("fork");
  // The child can report a failure only through its exit status: 126 when the setup fails,
  // CANNOT_DROP_PRIVILEGES for that step, and 127 when exec fails.
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    const int devNull = ::open("/dev/null", O_RDONLY);
    if (devNull < 0 || ::dup2(devNull, 0) < 0) ::_exit(126);
    // A shell starts a program with SIGPIPE at its default whatever its own
    // disposition is; the test runner's must not leak into the program.
    ::signal(SIGPIPE, invocation.output == Stdout::BrokenPipeIgnored ? SIG_IGN : SIG_DFL);
    switch (invocation.output) {
      case Stdout::Captured:
      case Stdout::BrokenPipe:
      case Stdout::BrokenPipeIgnored:
      case Stdout::NoProgress:
        if (::dup2(outPipe[1], 1) < 0) ::_exit(126);
        break;
      case Stdout::Full: {
        const int full = ::open("/dev/full", O_WRONLY);
        if (full < 0 || ::dup2(full, 1) < 0) ::_exit(126);
        break;
      }
      case Stdout::Closed:
        ::close(1);
        break;
      case Stdout::DevNull: {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null < 0 || ::dup2(null, 1) < 0) ::_exit(126);
        break;
      }
      case Stdout::AppendToFile: {
        // There is no O_CREAT, so the file must be among the fixtures; a missing one ends the run
        // with status 126.
        const int file = ::open(outputPath.c_str(), O_WRONLY | O_APPEND);
        if (file < 0 || ::dup2(file, 1) < 0) ::_exit(126);
        break;
      }
      case Stdout::FileAtItsSizeLimit: {
        const int file = ::open(outputPath.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
        struct stat status {};
        if (file < 0 || ::dup2(file, 1) < 0 || ::fstat(file, &status) != 0) ::_exit(126);
        // The limit counts from the start of the file, so what it already holds is added: 100
        // bytes present and an outputRoom of 20 give a limit of 120. A write of 50 bytes then puts
        // in 20, and the next one fails.
        const auto size = static_cast<rlim_t>(status.st_size) + invocation.outputRoom;
        const rlimit limit{size, size};
        ::signal(SIGXFSZ, SIG_IGN);
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
        break;
      }
    }
    // The order matters: once setuid has given up root, the groups can no longer be changed. It
    // also comes after the output file is opened, which may need root's rights.
    if (dropPrivileges &&
        (::setgroups(0, nullptr) != 0 || ::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0)) {
      ::_exit(CANNOT_DROP_PRIVILEGES);
    }
    // Set late in the child because it binds the child at once; it then carries over the exec to
    // the program.
    if (invocation.addressSpaceLimit != 0) {
      const rlimit limit{invocation.addressSpaceLimit, invocation.addressSpaceLimit};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
    }
    // A program that retried a write that takes nothing would spin: it is
    // ended by SIGXCPU sooner.
    const rlim_t cpuSeconds = invocation.output == Stdout::NoProgress
                                  ? std::min(invocation.cpuSecondsLimit, 10U)
                                  : invocation.cpuSecondsLimit;
    // 0 means no limit, for NoProgress as well, since the smaller of 0 and 10 is 0.
    if (cpuSeconds != 0) {
      const rlimit limit{cpuSeconds, cpuSeconds};
      if (::setrlimit(RLIMIT_CPU, &limit) != 0) ::_exit(126);
    }
    // Where standard output is not captured there is no shared pipe, so errorsIntoOutput has no
    // effect.
    const int errors = invocation.errorsIntoOutput && captured ? outPipe[1] : errPipe[1];
    // The change of directory comes before execve, so relative arguments name fixtures, and
    // program itself has to be an absolute path.
    if (::dup2(errors, 2) < 0 || ::chdir(scratch.path().c_str()) != 0) ::_exit(126);
    ::execve(executable.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }

  // While the parent held a write end, drain would never see the end of that pipe.
  if (outPipe[1] >= 0) ::close(outPipe[1]);
  ::close(errPipe[1]);
  // The wall-time guard: a program still running at its limit is killed,
  // which also ends whatever of the test waits on it.
  bool killed = false;
  // killed is a plain bool shared with this thread; that works because the parent reads it only
  // after joining the guard.
  std::jthread guard([pid, &killed, seconds = invocation.wallSecondsLimit](std::stop_token stop) {
    if (seconds == 0 ||
        waitForStopOrLimit(stop, std::chrono::seconds(seconds)) == GuardWait::Stopped) {
      return;
    }
    killed = true;
    ::kill(pid, SIGKILL);
  });
  Outcome outcome;
  std::jthread feeder;
  if (invocation.feed) {
    // A feed writes into a named pipe whose reader may be gone: the program
    // may stop reading, or be killed by the guard.  The write then fails
    // with EPIPE, which the feed sees, and the SIGPIPE it raises, blocked on
    // the feed's thread alone, is taken off again rather than ending the
    // whole test process.
    feeder = std::jthread([&feed = invocation.feed, &directory = scratch.path()] {
      sigset_t pipeSignal;
      sigemptyset(&pipeSignal);
      sigaddset(&pipeSignal, SIGPIPE);
      ::pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
      feed(directory);
      // A zero timeout makes sigtimedwait take a pending SIGPIPE or return at once, so the loop
      // ends as soon as none is left.
      const timespec now{};
      while (::sigtimedwait(&pipeSignal, nullptr, &now) == SIGPIPE) {
      }
    });
  }
  // This runs on the calling thread before drain starts, so nobody reads standard error meanwhile:
  // a program that fills that pipe stalls until the callback returns. The callback gets -1 when
  // nothing is captured, and must leave the descriptor open for drain, which appends the rest of
  // the output.
  if (invocation.whileRunning) outcome.out = invocation.whileRunning(scratch.path(), outPipe[0]);
  drain(outPipe[0], errPipe[0], outcome.out, outcome.err);
  if (feeder.joinable()) feeder.join();

  // The guard stops once the program has ended, before it is reaped, so
  // that it can never signal another process given the same number.
  siginfo_t ended{};
  // WNOWAIT waits for the end but leaves the process unreaped, which keeps its number taken until
  // wait4 below.
  while (::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT) < 0) {
    if (errno != EINTR) fail("waitid");
  }
  guard.request_stop();
  guard.join();
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) fail("wait4");
  }
  if (killed) outcome.err += "[killed by the test after its wall-time limit]";
  // An exit with 1 gives 1, and an end by SIGKILL (9) gives 137. A program that itself exits with
  // 137 looks the same.
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  outcome.maxResidentKiB = usage.ru_maxrss;
  // A file that the program did not leave behind makes readFile throw.
  for (const auto& name : invocation.readBack)
    outcome.readBack.push_back(readFile(scratch.path() / name));
  // The preloaded write creates the record at its first non-empty write to standard output, so a
  // silent program leaves no file and writes stays empty.
  if (invocation.recordWrites && std::filesystem::exists(writesRecord)) {
    std::istringstream sizes(readFile(writesRecord));
    for (std::size_t size = 0; sizes >> size;) outcome.writes.push_back(size);
  }
  return outcome;
}

GuardWait waitForStopOrLimit(std::stop_token stop, std::chrono::milliseconds limit,
                             const std::function<void()>& beforeWait) {
  std::mutex mutex;
  std::condition_variable_any ended;
  std::unique_lock lock(mutex);
  // Nothing notifies this local condition variable: a stop request wakes it through the token, or
  // the limit passes. The result is ignored, and the return below asks the token again.
  ended.wait_for(lock, stop, limit, [&stop, &beforeWait] {
    if (stop.stop_requested()) return true;
    if (beforeWait) beforeWait();
    return false;
  });
  return stop.stop_requested() ? GuardWait::Stopped : GuardWait::TimedOut;
}

WhileRunning feedPipe(const std::string& name, char byte, std::size_t size) {
  return [name, byte, size](const std::filesystem::path& directory, int) {
    // Opening a named pipe for writing blocks until the program opens it for reading.
    const int writer = ::open((directory / name).c_str(), O_WRONLY);
    if (writer < 0) return std::string();
    // This disposition holds for the whole process, so the previous one is put back before
    // returning.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);  // the program may stop reading
    const std::string piece(1 << 20, byte);
    for (std::size_t done = 0; done < size;) {
      // A write may take less than it was offered, so the count goes on by what was taken; an
      // error such as EPIPE ends the loop early.
      const ssize_t n = ::write(writer, piece.data(), std::min(piece.size(), size - done));
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    std::signal(SIGPIPE, previous);
    ::close(writer);
    return std::string();
  };
}

std::function<void(const std::filesystem::path&)> feedPipeWith(const std::string& name,
                                                               std::string content, int capacity) {
  // The content is moved into the callable, which owns it for as long as the feed exists. SIGPIPE
  // is not handled here, because runProgram blocks it on the feed's thread.
  return [name, content = std::move(content), capacity](const std::filesystem::path& directory) {
    // The program may stop reading: a write then fails with EPIPE.
    const int writer = ::open((directory / name).c_str(), O_WRONLY | O_CLOEXEC);
    if (writer < 0) return;
    // The kernel rounds the capacity up and returns what it set, so 1000 may give 4096; hence at
    // least, not equal. A refusal returns -1 and fails the expectation, but the feed goes on.
    EXPECT_GE(::fcntl(writer, F_SETPIPE_SZ, capacity), capacity);
    for (std::size_t done = 0; done < content.size();) {
      const ssize_t n = ::write(writer, content.data() + done, content.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(writer);
  };
}

std::string tornLines(const std::string& out, const std::vector<std::size_t>& writes,
                      std::size_t whole) {
  // Walks the writes along out. With "ab\ncd\n", writes of 4 and 2 bytes and whole 3, the first
  // write ends at 4, inside the line that starts at 3; that line is 3 bytes long, so it is
  // reported as split at 4.
  std::size_t at = 0;
  std::size_t lineStart = 0;  // of the line that the next write goes on with
  for (const std::size_t size : writes) {
    if (at + size > out.size()) return "more was written than came out";
    const std::string_view write(out.data() + at, size);
    // The last byte is left out of the search, since a long write may end with the newline of its
    // one line.
    if (size > PIPE_BUF && write.substr(0, size - 1).find('\n') != std::string_view::npos) {
      return "a write of " + std::to_string(size) + " bytes at " + std::to_string(at) +
             " holds more than one line";
    }
    const std::size_t lastEnd = write.rfind('\n');
    // A write without a newline leaves lineStart alone: it is a further piece of the same line.
    if (lastEnd != std::string_view::npos) lineStart = at + lastEnd + 1;
    at += size;
    // Nothing is torn when the output or a line ends here, or when the part of the line so far is
    // already longer than whole.
    if (at == out.size() || at == lineStart || at - lineStart > whole) continue;
    // The write ends inside a line that may be short enough to be whole.
    const std::size_t nextEnd = out.find('\n', at);
    // A last line without a newline runs to the end of out.
    const std::size_t end = nextEnd == std::string::npos ? out.size() : nextEnd + 1;
    if (end - lineStart <= whole) {
      return "a line of " + std::to_string(end - lineStart) + " bytes at " +
             std::to_string(lineStart) + " is split at " + std::to_string(at);
    }
  }
  return at == out.size() ? "" : "less was written than came out";
}

std::string readFile(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("open " + path.string());
  std::string content;
  std::array<char, 65536> chunk{};
  // Reads until read gives 0 rather than relying on a size asked for beforehand.
  for (ssize_t n; (n = ::read(fd, chunk.data(), chunk.size())) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      fail("read " + path.string());
    }
    content.append(chunk.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

std::string repeatToSize(const std::string& unit, std::size_t size) {
  // For "abc" and 7 this gives "abcabca". A size of 0 gives an empty string; for any other, unit
  // must not be empty, or the loop would never end.
  std::string text;
  text.reserve(size);
  while (text.size() < size) text.append(unit, 0, std::min(unit.size(), size - text.size()));
  return text;
}

void expectWriteError(const std::string& program, const std::string& name, Invocation invocation,
                      const OutputFailure& failure) {
  invocation.output = failure.output;
  const Outcome run = runProgram(program, invocation);
  // The whole of standard error is compared, so any extra message fails the check, the guard's
  // note about a killed run included.
  EXPECT_EQ(run.err, name + ": write error: " + failure.reason + "\n");
  EXPECT_EQ(run.status, 1);
}

std::vector<Outcome> runUnderMemoryPressure(const std::string& program, Invocation invocation) {
  std::vector<Outcome> started;
  // Both ends are included: 12 MiB in steps of 64 KiB makes 193 runs.
  for (std::size_t limit = std::size_t{4} << 20; limit <= std::size_t{16} << 20;
       limit += 64 << 10) {
    invocation.addressSpaceLimit = limit;
    Outcome run = runProgram(program, invocation);
    // runProgram reports an end by a signal as 128 plus its number, so a status below 128 means
    // that the program exited by itself.
    EXPECT_LT(run.status, 128) << "under " << (limit >> 10) << " KiB: " << run.err;
    if (run.status != 127) started.push_back(std::move(run));
  }
  return started;
}

void expectEndedBySigpipe(const std::string& program, Invocation invocation) {
  invocation.output = Stdout::BrokenPipe;
  const Outcome run = runProgram(program, invocation);
  EXPECT_EQ(run.err, "");
  // SIGPIPE is 13 on Linux, so this expects 141; runProgram has set the signal to its default in
  // the child.
  EXPECT_EQ(run.status, 128 + SIGPIPE);
}

}  // namespace testing_support
