// queue_demo: loads a circular queue of doubles from "Queue.txt" in the
// current directory and runs a fixed script of insertions, removals and
// displays on it, printing the queue's slots and the values it removes.
//
// Exit status: 0 after the whole script; 1 when the queue cannot be loaded
// (standard output then stays empty) or when standard output cannot be
// written, each with one line on standard error that says why.

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>
#include <stdexcept>
#include <streambuf>

#include "Queue.h"

namespace {

constexpr const char* QUEUE_FILE = "Queue.txt";

// std::cout's buffer for the run: it writes to descriptor 1 and keeps the
// reason of the first failed write, which the stream itself does not.
class StandardOutputBuffer : public std::streambuf {
 public:
  StandardOutputBuffer() { reset(); }
  int error() const { return error_; }

 protected:
  int_type overflow(int_type c) override {
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return drain() ? 0 : -1; }

 private:
  void reset() { setp(buffer_.data(), buffer_.data() + buffer_.size()); }

  bool drain() {
    const char* next = pbase();
    while (next < pptr() && error_ == 0) {
      const ssize_t n = ::write(STDOUT_FILENO, next, static_cast<std::size_t>(pptr() - next));
      if (n > 0) {
        next += n;
      } else if (n == 0) {
        error_ = ENOSPC;  // a write that takes nothing would take nothing again
      } else if (errno != EINTR) {
        error_ = errno;
      }
    }
    reset();
    return error_ == 0;
  }

  std::array<char, 64 * 1024> buffer_{};
  int error_ = 0;
};

// Puts a buffer under std::cout for as long as it lives.
class CoutRedirect {
 public:
  explicit CoutRedirect(std::streambuf* buffer) : previous_(std::cout.rdbuf(buffer)) {}
  ~CoutRedirect() {
    std::cout.flush();
    std::cout.rdbuf(previous_);
  }
  CoutRedirect(const CoutRedirect&) = delete;
  CoutRedirect& operator=(const CoutRedirect&) = delete;

 private:
  std::streambuf* previous_;
};

// Runs the script; it stops at once when standard output fails, for a
// display of millions of slots would go on formatting for nothing.
void runScript(Queue& queue, const StandardOutputBuffer& output) {
  const auto goOn = [&output] { return output.error() == 0; };
  queue.displayQueue();
  if (goOn()) queue.enQueue(15.5);
  if (goOn()) queue.enQueue(-6);
  if (goOn()) queue.displayQueue();
  for (int removal = 0; removal < 2 && goOn(); ++removal) {
    const double value = queue.deQueue();
    std::cout << "Deleted value = " << value << std::endl;
  }
  if (goOn()) queue.displayQueue();
}

const char* describe(QueueFileError::Kind kind) {
  switch (kind) {
    case QueueFileError::Kind::Unreadable:
      return "the file is missing or cannot be read";
    case QueueFileError::Kind::NoCapacity:
      return "no capacity could be read (the file must start with a whole number)";
    case QueueFileError::Kind::CapacityTooLarge:
      return "the capacity is larger than 2147483647";
    case QueueFileError::Kind::BadValue:
      return "a value is missing or is not a number";
  }
  return "the file cannot be loaded";
}

int loadFailed(const char* reason) {
  std::fprintf(stderr, "queue_demo: %s: %s\n", QUEUE_FILE, reason);
  return 1;
}

// Loads the queue and runs the script; 1 when the queue cannot be loaded.
int runDemo(const StandardOutputBuffer& output) {
  try {
    Queue queue(QUEUE_FILE);
    runScript(queue, output);
  } catch (const QueueFileError& e) {
    return loadFailed(describe(e.kind()));
  } catch (const std::out_of_range&) {
    return loadFailed("a value is outside the range of a double");
  } catch (const std::length_error&) {
    return loadFailed("there are more values than the capacity");
  } catch (const std::bad_array_new_length&) {
    return loadFailed("the capacity is negative");
  } catch (const std::bad_alloc&) {
    return loadFailed("not enough memory for that capacity or value list");
  }
  return 0;
}

// Every error of the load is caught above, so the run can reach
// std::terminate only when an error cannot even be raised: with memory so
// short that the library has none left to throw it with.  That is said as
// running out of memory is (standard error is unbuffered, so saying it
// takes no memory).
[[noreturn]] void outOfMemoryToThrowWith() {
  ::_exit(loadFailed("not enough memory for that capacity or value list"));
}

}  // namespace

int main() {
  std::set_terminate(outOfMemoryToThrowWith);
  // Not on the stack, whose growth a tight address-space limit can refuse.
  static StandardOutputBuffer output;
  int status = 0;
  {
    CoutRedirect redirect(&output);
    status = runDemo(output);
  }
  if (output.error() != 0) {
    std::fprintf(stderr, "queue_demo: write error: %s\n", std::strerror(output.error()));
    status = 1;
  }
  return status;
}
