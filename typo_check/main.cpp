// typo_check: points at the words of a text that look like typing errors.
//
// For each file named on the command line, in order, announces the file and
// prints every word (a run of non-whitespace bytes) that holds five or more
// characters in a row other than those of LOWER_VOWELS, followed by "#"; a
// file that cannot be opened gets an error line instead.  Every run ends with
// a two-line closing banner.  Characters are compared as byte values; no
// locale is consulted.
//
// One thread reads each file front to back with read(2).  The word loop
// (ParseOneFile) reads a word at a time and asks isWordWrong about it; it is
// the portable scan and the reference for the fast one.  The fast scan, on
// x86-64, classifies the bytes 64 at a time into bit masks and finds the ends
// of the wrong words from the masks alone; it holds a word only while it
// cannot yet tell whether the word is wrong.
//
// Exit status: 0, unless standard output cannot be written, or a named file
// that opened was not scanned to its end (a read error, memory too short for
// a word) or was passed over as the output itself; then 1, once every file
// has had its turn, or at once after a write error, which ends the run
// there: nothing more is read, and nothing else is told.  A file that cannot
// be opened leaves the status at 0: its error line is in the report.
// INTERNAL_ERROR (70) when the program finds a fault of its own.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#if defined(__x86_64__) && !defined(TYPO_CHECK_PORTABLE)
#include <cpuid.h>
#include <immintrin.h>
#define TYPO_CHECK_MASKS 1
#endif

namespace {

// The characters that end a run; every other byte extends it.
constexpr std::string_view LOWER_VOWELS = "aeiou.,";
constexpr std::size_t READ_SIZE = 256 * 1024;    // one read(2) of the input
constexpr std::size_t OUTPUT_SIZE = 256 * 1024;  // report lines gathered for one write(2)
// A word known to be wrong is held until this much of it has been read (eight
// reads); then what is held of it is written and the rest follows as it is read.
constexpr std::size_t HOLD_SIZE = 8 * READ_SIZE;
// The exit status of a run stopped by a fault of the program itself.
constexpr int INTERNAL_ERROR = 70;

// What a byte is, looked up once per byte by the word loop.
enum : unsigned char { SPACE = 1, RESETS_RUN = 2 };

constexpr std::array<unsigned char, 256> BYTE_CLASS = [] {
  std::array<unsigned char, 256> table{};
  auto mark = [&table](std::string_view members, unsigned char byteClass) {
    for (char c : members) table[static_cast<unsigned char>(c)] |= byteClass;
  };
  mark(" \t\n\v\f\r", SPACE);
  mark(LOWER_VOWELS, RESETS_RUN);
  return table;
}();

[[maybe_unused]] bool isSpace(char c) {
  return (BYTE_CLASS[static_cast<unsigned char>(c)] & SPACE) != 0;
}

// True when word holds five or more characters in a row none of which is
// one of LOWER_VOWELS: the run counter, a byte at a time, stopping at the
// fifth.  Reads nothing outside word; the empty word is not wrong.
[[maybe_unused]] bool isWordWrong(std::string_view word) {
  int run = 0;
  for (const char c : word) {
    run = (BYTE_CLASS[static_cast<unsigned char>(c)] & RESETS_RUN) != 0 ? 0 : run + 1;
    if (run > 4) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// The word loop.  It sees the file only through data(), size(), refill(keep)
// and error(), and the output only through writeMarked(word) and flush(),
// whose contracts stand with InputFile and LineBuffer below.

// How every scan reads on: refill(keep), with the lines gathered so far
// written out first, since the read may wait (a named pipe, a terminal) and
// a reader of the report is not to be kept waiting on the input.
template <typename File, typename Lines>
bool readOn(File& file, Lines& lines, std::size_t keep) {
  lines.flush();
  return file.refill(keep);
}

// Sets word to the next word of file: skips whitespace, then takes every
// byte up to the next whitespace or the end of the input, held whole.  at is
// where the reading goes on.  It reads on with readOn, into lines.  False
// when no word can be read: at the end of the input, or after a read error,
// which drops the word that it cut short.
template <typename File, typename Lines>
bool readWord(File& file, Lines& lines, std::size_t& at, std::string_view& word) {
  while (at == file.size() || isSpace(file.data()[at])) {
    if (at < file.size()) {
      ++at;
    } else if (readOn(file, lines, at)) {
      at = 0;
    } else {
      return false;
    }
  }
  std::size_t end = at + 1;
  while (end == file.size() || !isSpace(file.data()[end])) {
    if (end < file.size()) {
      ++end;
      continue;
    }
    const bool more = readOn(file, lines, at);  // keeps the word
    end -= at;
    at = 0;
    if (!more) {
      if (file.error() != 0) return false;
      break;  // the last word of an input that does not end in whitespace
    }
  }
  word = std::string_view(file.data() + at, end - at);
  at = end;
  return true;
}

// Writes every wrong word of file, from its current position to its end, in
// file order, each followed by "#": one word at a time.  Gives the error
// that ended the scan (of a read, or ENOMEM), or 0.  Every build has it, as
// the reference that the tests and fuzz targets hold the fast scan to.
template <typename File, typename Lines>
int ParseOneFile(File& file, Lines& lines) {
  std::size_t at = 0;
  for (std::string_view word; readWord(file, lines, at, word);) {
    if (isWordWrong(word)) lines.writeMarked(word);
  }
  lines.flush();
  return file.error();
}

// ---------------------------------------------------------------------------
// The output.  LineBuffer gathers the report's lines for StandardOutput:
//   writeLine(parts...), writeMarked(word): add a whole line (the word and
//     "#"); a line longer than the buffer goes out at once, after all that
//     is held.
//   writePiece(bytes): writes a piece of a word streamed as it is read, now,
//     after all that is held.
//   flush(): writes out all that is held: before the run waits, too.
//   cursor(), limit(), commit(end), makeRoom(to, least): for a writer that
//     writes whole lines in place.

// Standard output, written as it is handed over.  A write that fails ends
// the run there, with "typo_check: write error: REASON" on standard error
// and status 1: the report is lost, so nothing more is worth reading or
// opening, and the user is told of that alone.  So no caller asks whether
// writing failed.
class StandardOutput {
 public:
  explicit StandardOutput(int fd = STDOUT_FILENO) : fd_(fd) {}

  void write(std::string_view bytes) const {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (wrote(n)) bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // Writes the pieces one after another in one write(2) (writev), unless
  // the system takes them in part: so that a line of several pieces reaches
  // a file shared with other runs whole.
  template <std::size_t N>
  void write(const std::array<std::string_view, N>& pieces) const {
    std::array<iovec, N> left{};
    for (std::size_t i = 0; i < N; ++i) {
      left[i] = iovec{const_cast<char*>(pieces[i].data()), pieces[i].size()};  // NOLINT
    }
    for (std::size_t first = 0;;) {
      while (first < N && left[first].iov_len == 0) ++first;
      if (first == N) return;
      const ssize_t n = ::writev(fd_, left.data() + first, static_cast<int>(N - first));
      if (!wrote(n)) continue;
      for (auto done = static_cast<std::size_t>(n); done != 0;) {
        const std::size_t taken = std::min(done, left[first].iov_len);
        left[first].iov_base = static_cast<char*>(left[first].iov_base) + taken;
        left[first].iov_len -= taken;
        done -= taken;
        if (left[first].iov_len == 0) ++first;
      }
    }
  }

 private:
  // Whether a write that gave n wrote anything; if not, it was interrupted
  // and is to be tried again, or it failed and the run ends.  A write that
  // takes nothing would take nothing again: it fails as a full device does.
  static bool wrote(ssize_t n) {
    if (n > 0) return true;
    if (n == 0) endRunOnWriteError(ENOSPC);
    if (errno != EINTR) endRunOnWriteError(errno);
    return false;
  }

  // Nothing that the run holds needs finishing once its report is lost.
  [[noreturn, gnu::cold, gnu::noinline]] static void endRunOnWriteError(int error) {
    std::fprintf(stderr, "typo_check: write error: %s\n", std::strerror(error));
    std::_Exit(1);
  }

  int fd_;
};

// 32 bytes as one value: a build for AVX2 moves it in one instruction, where
// a memcpy of them takes two.
typedef char Bytes32 __attribute__((vector_size(32), aligned(1), may_alias));

// The bytes that copy64 moves.
constexpr std::size_t COPY_WIDTH = 64;

// Copies the COPY_WIDTH bytes at from to to.
[[gnu::always_inline]] inline void copy64(char* to, const char* from) {
  const Bytes32 low = *reinterpret_cast<const Bytes32*>(from);        // NOLINT
  const Bytes32 high = *reinterpret_cast<const Bytes32*>(from + 32);  // NOLINT
  *reinterpret_cast<Bytes32*>(to) = low;                              // NOLINT
  *reinterpret_cast<Bytes32*>(to + 32) = high;                        // NOLINT
}

// Stops the run on a fault of the program itself, found before it could do
// harm (such as writing past the output buffer): says so on standard error
// and exits with INTERNAL_ERROR, leaving what is gathered unwritten.
[[noreturn, gnu::cold, gnu::noinline]] void stopOnInternalError(const char* what) {
  std::fprintf(stderr, "typo_check: internal error: %s\n", what);
  std::_Exit(INTERNAL_ERROR);
}

// The lines of the run, gathered so that a long report costs one write per
// block rather than one per line.  Without memory for the block, a small
// buffer of its own stands in.
//
// In every state, what it holds ends with a line end, or it holds nothing:
// every line is handed over whole (writeLine, writeMarked, or a writer's
// commit).  A line longer than the buffer is written at once, after all
// that is held, in one write; a word streamed as it is read goes out in
// pieces, each written at once after all that is held (writePiece), and
// what follows the last is held as the end of its line.  So flush() writes
// all that is held and leaves the whole capacity free, only a streamed line
// is split between writes, and a line that goes out in pieces goes out with
// everything before it.  flush() checks the line end.
class LineBuffer {
 public:
  // The room the buffer has when it is empty, at the least.
  static constexpr std::size_t LEAST_CAPACITY = 4096;
  // The longest word that copyMarked takes: as long as its widest first copy
  // and the one after it, and the room its line needs.
  static constexpr std::size_t QUICK_WORD = COPY_WIDTH + COPY_WIDTH;
  static constexpr std::size_t QUICK_ROOM = QUICK_WORD + 2;
  // How far past a word's end copyMarked may read: a first copy reaches
  // FIRST - size past it for a word of at most FIRST bytes, the copy after
  // it FIRST + COPY_WIDTH - size for a longer one, both at most COPY_WIDTH.
  static constexpr std::size_t QUICK_READ_PAST = COPY_WIDTH;
  static_assert(LEAST_CAPACITY <= PIPE_BUF);

  // Gathers up to capacity bytes (LEAST_CAPACITY at the least) for a write.
  explicit LineBuffer(const StandardOutput& out, std::size_t capacity = OUTPUT_SIZE)
      : out_(out), block_(static_cast<char*>(std::malloc(capacity))) {
    lines_ = block_ != nullptr ? block_.get() : spare_.data();
    made_ = block_ != nullptr ? capacity : spare_.size();
    capacity_ = made_;
  }
  LineBuffer(const LineBuffer&) = delete;
  LineBuffer& operator=(const LineBuffer&) = delete;

  // Writes word and "#\n" at to as a fixed copy of its first FIRST bytes (16
  // or COPY_WIDTH), and one of the COPY_WIDTH after them for a longer word: a
  // few vector moves in place of a call to memcpy.  A word likely to be short
  // takes FIRST = 16, which copies less.  The word must be at most FIRST +
  // COPY_WIDTH bytes long (QUICK_WORD at the most), the QUICK_READ_PAST
  // bytes past its end readable (as the input file promises for the words it
  // holds) and the QUICK_ROOM bytes from to writable.  Gives the end of the
  // line.
  template <std::size_t FIRST = COPY_WIDTH>
  [[gnu::always_inline]] static char* copyMarked(char* to, std::string_view word) {
    static_assert(FIRST == 16 || FIRST == COPY_WIDTH);
    if constexpr (FIRST == COPY_WIDTH) {
      copy64(to, word.data());
    } else {
      std::memcpy(to, word.data(), FIRST);
    }
    if (word.size() > FIRST) copy64(to + FIRST, word.data() + FIRST);
    std::memcpy(to + word.size(), "#\n", 2);
    return to + word.size() + 2;
  }

  // Adds word followed by "#\n".
  void writeMarked(std::string_view word) {
    if (word.size() <= QUICK_WORD && room() >= QUICK_ROOM)
      return commit(copyMarked(cursor(), word));
    writeLine(word, "#");
  }

  // Adds the line made of parts (each a std::string_view, or what converts
  // to one), and its line end.  A line longer than the buffer goes out at
  // once, after all that is held.
  template <typename... Parts>
  [[gnu::always_inline]] void writeLine(const Parts&... parts) {
    const std::size_t size = (std::string_view(parts).size() + ... + 1);
    if (room() < size) flush();
    if (room() < size) {
      return out_.write(
          std::array<std::string_view, sizeof...(Parts) + 1>{std::string_view(parts)..., "\n"});
    }
    (hold(parts), ...);
    lines_[used_++] = '\n';
  }

  // Writes a piece of a word streamed as it is read, now, after all that is
  // held.
  void writePiece(std::string_view bytes) {
    flush();
    out_.write(bytes);
  }

  // For a writer of many lines, which keeps the place it writes at to
  // itself: it writes whole lines from cursor() up to limit(), and hands the
  // end of what it wrote to commit() before anything else is written.
  char* cursor() const { return lines_ + used_; }
  const char* limit() const { return lines_ + capacity_; }
  void commit(const char* end) { used_ = static_cast<std::size_t>(end - lines_); }
  std::size_t room() const { return capacity_ - used_; }

  // Commits to, and makes least bytes of room after it (least at most
  // LEAST_CAPACITY), writing out what is held when there is less: after a
  // flush there is the whole capacity.  Gives cursor().  Stops the run
  // rather than give less room.
  char* makeRoom(const char* to, std::size_t least) {
    commit(to);
    if (room() < least) flush();
    if (room() < least) stopOnInternalError("no room in the output buffer");
    return cursor();
  }

  // Gathers at most bytes for a write from now on (from LEAST_CAPACITY up to
  // the capacity it was made with): PIPE_BUF, say, which a pipe or a
  // terminal keeps whole when other runs write to it at the same time (as
  // xargs -P starts them).  For an empty buffer.
  void writeAtMost(std::size_t bytes) {
    capacity_ = std::clamp(bytes, std::min(LEAST_CAPACITY, made_), made_);
  }

  // Writes out all that is held.  Out of line: the loops that call it
  // before each read keep their registers.
  [[gnu::noinline]] void flush() {
    if (used_ == 0) return;
    if (lines_[used_ - 1] != '\n') stopOnInternalError("an unfinished line in the output buffer");
    out_.write(std::string_view(lines_, used_));
    used_ = 0;
  }

 private:
  // Holds bytes of a line that fits.
  void hold(std::string_view bytes) {
    std::memcpy(cursor(), bytes.data(), bytes.size());
    used_ += bytes.size();
  }

  const StandardOutput& out_;
  // From malloc, which says no by a null pointer: under memory pressure
  // even a nothrow new can end the run, for want of memory to throw with.
  struct Free {
    void operator()(char* p) const { std::free(p); }
  };
  std::unique_ptr<char, Free> block_;
  std::array<char, LEAST_CAPACITY> spare_{};
  char* lines_ = nullptr;
  std::size_t made_ = 0;      // the size of the block at lines_
  std::size_t capacity_ = 0;  // how much of it a write gathers
  std::size_t used_ = 0;
};

// ---------------------------------------------------------------------------
// The reader.

// One file of the run, read front to back with read(2) into one block that
// grows as a word needs it.
//   open(path, output): opens path for reading.  Failed for a name that
//     cannot be opened or is a directory; IsTheOutput for the regular file
//     that output (the status of standard output, or nullptr) names, which a
//     scan would read its own report back from.
//   data(), size(): the bytes read and not yet dropped.  The bytes from
//     data() to PADDING bytes past the end of the data are always readable,
//     of no given content.
//   refill(keep): drops the bytes before keep, moves the rest to the front
//     (growing or shrinking the block to fit them and a read, and setting
//     them so that the read lands on a page) and reads up to the read size
//     after them.  False at the end of the input, after a read error and
//     when the block cannot grow (ENOMEM); error() then tells the error, or
//     0.  A read may wait: the caller writes out its lines before it.
class InputFile {
 public:
  enum class Opening { Opened, Failed, IsTheOutput };
  static constexpr std::size_t PADDING = 64;

  explicit InputFile(std::size_t readSize = READ_SIZE) : readSize_(readSize) {}
  ~InputFile() {
    close();
    std::free(block_);
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  Opening open(const char* path, const struct stat* output) {
    close();
    fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return Opening::Failed;
    struct stat status {};
    if (::fstat(fd_, &status) != 0 || S_ISDIR(status.st_mode)) {
      close();
      return Opening::Failed;
    }
    if (output != nullptr && S_ISREG(status.st_mode) && status.st_dev == output->st_dev &&
        status.st_ino == output->st_ino) {
      close();
      return Opening::IsTheOutput;
    }
    return Opening::Opened;
  }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
    atEnd_ = false;
    error_ = 0;
  }

  const char* data() const { return block_ != nullptr ? block_ + lead_ : NO_DATA.data(); }
  std::size_t size() const { return size_; }
  int error() const { return error_; }

  bool refill(std::size_t keep) {
    const std::size_t kept = size_ - keep;
    if (!atEnd_ && !fits(kept) && !resize(kept)) fail(ENOMEM);
    // The kept bytes go where the next read lands on the start of a page,
    // which the kernel copies to far faster than to an odd address; but a
    // giant word that is still open stays where it stands.
    if (keep != 0 || kept < readSize_) {
      const auto end = reinterpret_cast<std::uintptr_t>(block_) + kept;
      const std::size_t lead = (PAGE - end % PAGE) % PAGE;
      if (kept != 0) std::memmove(block_ + lead, block_ + lead_ + keep, kept);
      lead_ = lead;
    }
    size_ = kept;
    if (atEnd_) return false;
    if (capacity_ > SHRINK_FROM * minimum() && kept < readSize_) (void)resize(kept);
    ssize_t got = 0;
    do {
      got = ::read(fd_, block_ + lead_ + size_, readSize_);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return fail(got < 0 ? errno : 0);
    size_ += static_cast<std::size_t>(got);
    return true;
  }

 private:
  static constexpr std::size_t PAGE = 4096;
  static constexpr std::array<char, PADDING> NO_DATA{};  // the data before the first read
  static constexpr std::size_t SHRINK_FROM = 4;  // a block this many times the least shrinks back

  std::size_t minimum() const { return PAGE + 2 * readSize_ + PADDING; }
  // Whether kept bytes and a read after them fit, wherever they start.
  bool fits(std::size_t kept) const { return PAGE + kept + readSize_ + PADDING <= capacity_; }

  // Sets the block's size for kept bytes and a read: a quarter more than it
  // has when it grows, so that a giant word costs few moves (realloc moves
  // the pages of a large block rather than copying them), the least when it
  // shrinks back.  False, with the block as it was, when memory is short.
  bool resize(std::size_t kept) {
    const std::size_t least = std::max(minimum(), PAGE + kept + readSize_ + PADDING);
    const std::size_t capacity = fits(kept) ? least : std::max(least, capacity_ + capacity_ / 4);
    void* block = std::realloc(block_, capacity);
    if (block == nullptr) return false;
    block_ = static_cast<char*>(block);
    capacity_ = capacity;
    return true;
  }

  bool fail(int error) {
    if (!atEnd_) error_ = error;
    atEnd_ = true;
    return false;
  }

  std::size_t readSize_;
  int fd_ = -1;
  char* block_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t lead_ = 0;  // the data starts here
  std::size_t size_ = 0;
  bool atEnd_ = false;
  int error_ = 0;
};

// The words that copyMarked copies stand in the data of an input file.
static_assert(LineBuffer::QUICK_READ_PAST <= InputFile::PADDING);

// ---------------------------------------------------------------------------
// The fast scan: the masks decide.
//
// A word is wrong exactly when five counted bytes (neither whitespace nor one
// of LOWER_VOWELS) stand in a row in it, and a run never crosses whitespace,
// so the masks of a 64-byte block tell where wrong words end: a run of five
// ends at bit k when bits k-4 to k of the counted mask are set, and adding
// those run ends to the mask of non-whitespace bytes carries each one up to
// the whitespace just after its word, and no further.  What a block passes
// to the next (its masks and the carry of the add) makes the blocks one long
// mask.  The data of each read is scanned in chunks: a first pass classifies
// every block without a branch on the text and keeps the blocks where a
// wrong word ends; a second pass writes those words out.
//
// Its words:
//   block    64 bytes of the data, classified at once; the tail is the
//            bytes after the last whole block, fewer than 64.
//   open     the word open at a place started before it and has not ended
//            there; the word open at the end of the data goes on, or not,
//            in the next read.
//   hit      a block in which a wrong word ends, found by the first pass
//            for the second to write.
//   written  the ends in the tail that are written already: the tail is
//            classified again once the next read makes its block whole,
//            and those ends are not written twice.
//   keep     where the data that the next read goes after begins: the
//            start of the word open at the end of the data, or the tail
//            (when no word is open there, or the open one streams).
//   hold     a word open at the end of the data is kept whole while it is
//            not known to be wrong, or fewer than `hold` bytes of it have
//            been read.
//   head     what is held of a word known to be wrong once `hold` bytes of
//            it have been read: written ahead of its end, as a piece of its
//            line.  From then on the word is streaming: each later piece is
//            written as it is read, until its end brings "#".

#ifdef TYPO_CHECK_MASKS

// Bit i of each mask tells about byte i of a 64-byte block.
struct Masks {
  std::uint64_t space;    // whitespace: ends a word
  std::uint64_t counted;  // neither whitespace nor one of LOWER_VOWELS: extends a run
};

using Classifier = Masks (*)(const char*);

// What one block passes to the next.
struct RunCarry {
  std::uint64_t ones = 0;  // where runs of one, two and four counted bytes end
  std::uint64_t twos = 0;
  std::uint64_t fours = 0;
  unsigned char wrong = 0;  // 1 when the word open at the edge holds a run of five
};

// Where the wrong words that end in one block end.  Every word starts just
// after a byte of whitespace, or before the block.
struct WrongWordEnds {
  std::uint64_t ends;   // the whitespace just after each wrong word
  std::uint64_t space;  // the block's whitespace
};

inline WrongWordEnds findWrongWordEnds(const Masks& masks, RunCarry& carry) {
  // A run of two ends where two runs of one end a byte apart, and so on up:
  // three shifts find the runs of five, where counting would take five.
  const std::uint64_t ones = masks.counted;
  const std::uint64_t twos = ones & (ones << 1 | carry.ones >> 63);
  const std::uint64_t fours = twos & (twos << 2 | carry.twos >> 62);
  const std::uint64_t fives = fours & (fours << 1 | carry.fours >> 63);
  // The add with the carry that the last block passed on, written as adc:
  // GCC 12 leaves the sum of _addcarry_u64 stored to the stack, once a block.
  std::uint64_t sum = ~masks.space;
  unsigned char wrong = carry.wrong;
  asm("addb $0xff, %[wrong]\n\tadcq %[fives], %[sum]\n\tsetc %[wrong]"
      : [sum] "+r"(sum), [wrong] "+q"(wrong)
      : [fives] "r"(fives)
      : "cc");
  carry = RunCarry{ones, twos, fours, wrong};
  return WrongWordEnds{masks.space & sum, masks.space};
}

// The masks of a last block of which only the first valid bytes are data:
// past them, the end of the input ends the word open there, but a read that
// is still to come or has failed ends nothing, so that a word cut short is
// never reported.
inline Masks lastBlock(Masks masks, std::size_t valid, bool endOfInput) {
  const std::uint64_t inside = (std::uint64_t{1} << valid) - 1;  // valid < 64
  masks.space = (masks.space & inside) | (endOfInput ? ~inside : 0);
  masks.counted &= inside;
  return masks;
}

// Where the word after the last of the whitespace in space, a mask of the
// block at at, starts; before when space is empty.
inline std::size_t startAfter(std::uint64_t space, std::size_t at, std::size_t before) {
  return space != 0 ? at + 64 - static_cast<std::size_t>(std::countl_zero(space)) : before;
}

constexpr std::size_t CHUNK_BLOCKS = 512;  // 32 KiB of input a chunk

// The blocks of a chunk in which wrong words end, each with the start of the
// word open at its beginning, field by field: the first pass stores each at
// the same index, where a record would cost its address as well.
struct Hits {
  std::array<std::size_t, CHUNK_BLOCKS> at;
  std::array<std::uint64_t, CHUNK_BLOCKS> ends;  // WrongWordEnds::ends
  std::array<std::uint64_t, CHUNK_BLOCKS> space;
  std::array<std::size_t, CHUNK_BLOCKS> openWordStart;
};

// How far past the place it starts at writeHits may write for one block:
// the line of the word open at the block's start, of QUICK_ROOM at the most
// (a longer one is written slowly, and the room made again after it); the
// lines of the wrong words that start and end in the block, each one byte
// longer than the word and the whitespace after it, and a wrong word takes
// five bytes and its whitespace, so at most WORDS_IN_A_BLOCK of them; and
// what the last fixed copy writes past the end of its line, less than
// COPY_WIDTH.
constexpr std::size_t WORDS_IN_A_BLOCK = 64 / 6;
constexpr std::size_t BLOCK_REACH = LineBuffer::QUICK_ROOM + 64 + WORDS_IN_A_BLOCK + COPY_WIDTH;
// The room that writeHits makes before each block: the reach, and more.  How
// much more sets only when the buffer is written out, which the measured
// write sizes follow.  Any writer may ask for it (LEAST_CAPACITY at the
// most), and so may one into a pipe, whose buffer gathers PIPE_BUF.
constexpr std::size_t BLOCK_ROOM = 2048;
static_assert(BLOCK_REACH <= BLOCK_ROOM && BLOCK_ROOM <= LineBuffer::LEAST_CAPACITY &&
              BLOCK_ROOM <= PIPE_BUF);

// Writes one line the slow way, for a long word, and makes BLOCK_ROOM of
// room after it.  Gives where the next line goes.  Out of the writer's loop,
// which keeps its registers.
[[gnu::noinline]] char* writeMarkedSlowly(LineBuffer& lines, char* to, std::string_view word) {
  lines.commit(to);
  lines.writeMarked(word);
  return lines.makeRoom(lines.cursor(), BLOCK_ROOM);
}

// Writes word at to, where there is BLOCK_ROOM of room; gives where the next
// line goes.
[[gnu::always_inline]] inline char* writeWord(LineBuffer& lines, char* to, std::string_view word) {
  if (word.size() <= LineBuffer::QUICK_WORD) return LineBuffer::copyMarked(to, word);
  return writeMarkedSlowly(lines, to, word);
}

// Writes the wrong words that end in the hits, from the input at text.  The
// place it writes at stays in a register, where the copies cannot touch it;
// the room for them is made once a block.
//
// Where every word that ends in a block is wrong, as in a text of many short
// wrong words, the k-th word that starts in the block ends at its k-th end,
// and both are found by counting trailing zeros; elsewhere the start of each
// word is found by the last whitespace before its end.
[[gnu::always_inline]] inline void writeHits(const char* text, const Hits& hits, std::size_t count,
                                             LineBuffer& lines) {
  char* to = lines.cursor();
  const char* const limit = lines.limit();  // making room moves neither end of the buffer
  for (std::size_t hit = 0; hit != count; ++hit) {
    if (limit - to < static_cast<std::ptrdiff_t>(BLOCK_ROOM)) {
      to = lines.makeRoom(to, BLOCK_ROOM);
    }
    const std::size_t at = hits.at[hit];
    const std::uint64_t space = hits.space[hit];
    std::uint64_t ends = hits.ends[hit];
    // The words that start and end in the block, but for bit 0, which is
    // moot: a word that starts there started at openWordStart.
    std::uint64_t starts = ~space & space << 1;
    const std::uint64_t wordEnds = space & ~(space << 1);
    if (((wordEnds ^ ends) >> 1) == 0) {  // every word that ends here is wrong
      // An end before the first start (64 when none) is the open word's.
      if (std::countr_zero(starts) > std::countr_zero(ends)) {
        const std::size_t end = at + static_cast<std::size_t>(std::countr_zero(ends));
        const std::size_t start = hits.openWordStart[hit];
        to = writeWord(lines, to, std::string_view(text + start, end - start));
        ends &= ends - 1;
      }
      for (; ends != 0; ends &= ends - 1, starts &= starts - 1) {
        const auto start = static_cast<std::size_t>(std::countr_zero(starts));
        const auto end = static_cast<std::size_t>(std::countr_zero(ends));
        to = LineBuffer::copyMarked<16>(to, std::string_view(text + at + start, end - start));
      }
      continue;
    }
    const std::size_t openWordStart = hits.openWordStart[hit];
    for (; ends != 0; ends &= ends - 1) {
      const auto end = static_cast<std::size_t>(std::countr_zero(ends));
      // The whitespace before the lowest end holds the start of its word,
      // unless it started before the block.
      const std::uint64_t spaceBefore = space & ((ends ^ (ends - 1)) >> 1);
      const std::size_t start = startAfter(spaceBefore, at, openWordStart);
      to = writeWord(lines, to, std::string_view(text + start, at + end - start));
    }
  }
  lines.commit(to);
}

using HitWriter = void (*)(const char*, const Hits&, std::size_t, LineBuffer&);

// Where a scan stands in the data of the file.
struct ScanState {
  RunCarry carry;      // what the last whole block passes on
  std::size_t at = 0;  // the next block to classify
  // Where what the data holds of the word open at `at` starts: its first
  // byte, or the data's start for a word that started before the data (the
  // rest of a streaming word, or the end of one that ended in the tail before
  // the last read).  A whole line is written from here only for a word held
  // whole.
  std::size_t wordStart = 0;
  std::uint64_t written = 0;  // the ends in the block at `at` that are written out already
  // The word open at `at` is wrong and its head is written: the data starts
  // with the rest of it, which goes out as it is read, up to its end, where
  // writeStreamEnd writes "#" and clears this.
  bool streaming = false;
};

// What the tail tells at a keep point.
struct Tail {
  bool open;   // the word open at `at` runs through the tail to the end of the data
  bool wrong;  // the word open at the end of the data is known to be wrong
};

// The same scan as ParseOneFile, deciding by the masks that classifyBlock
// gives, with writeHitsWith (writeHits, compiled for the same instruction
// set) writing what it finds.
//
// Before each read, which may wait, the wrong words that end in the tail are
// written too, and then all that is gathered.  Then the one keep point: the
// word open at the end of the data is held, unless it is known to be wrong
// and `hold` bytes of it (64 at the least) have been read; then its head is
// written, and so is each later piece, until its end brings "#".  A read
// error inside such a word ends its line, after the last of its bytes read,
// with a bare line feed.
template <Classifier classifyBlock, HitWriter writeHitsWith>
int scanWithMasks(InputFile& file, LineBuffer& lines, std::size_t hold) {
  ScanState s;
  const char* text = file.data();
  // Not on the stack, whose growth a tight address-space limit can refuse.
  static Hits hits;
  const auto classifyUpTo = [&](std::size_t to) {
    const std::size_t first = s.at;
    std::size_t found = 0;
    for (; s.at < to; s.at += 64) {
      const WrongWordEnds words = findWrongWordEnds(classifyBlock(text + s.at), s.carry);
      hits.at[found] = s.at;
      hits.ends[found] = words.ends;
      hits.space[found] = words.space;
      hits.openWordStart[found] = s.wordStart;
      // Kept as arithmetic: a branch on it, as compilers like to make it,
      // is mispredicted wherever wrong words are sparse.
      found += (words.ends | (0 - words.ends)) >> 63;
      s.wordStart = startAfter(words.space, s.at, s.wordStart);
    }
    // Only the first block can be a former tail, whose ends went out with it:
    // a hit left with none writes nothing.
    if (found != 0 && hits.at[0] == first) hits.ends[0] &= ~s.written;
    s.written = 0;
    return found;
  };
  // A streaming word is wrong, so the first end found after its head is its
  // own, the lowest of the first hit (which a former tail cannot have
  // emptied: a word streams only from a tail without whitespace).  Its line
  // ends with the rest of it, from the start of the data.
  const auto writeStreamEnd = [&] {
    const std::size_t end = hits.at[0] + static_cast<std::size_t>(std::countr_zero(hits.ends[0]));
    lines.writeMarked(std::string_view(text, end));
    hits.ends[0] &= hits.ends[0] - 1;
    s.streaming = false;
  };
  const auto writeFound = [&](std::size_t count) {
    if (s.streaming && count != 0) writeStreamEnd();
    writeHitsWith(text, hits, count, lines);
  };
  // Writes the wrong words that end in the tail, once.
  const auto writeTail = [&](bool endOfInput) {
    const std::size_t valid = file.size() - s.at;
    const Masks masks = lastBlock(classifyBlock(text + s.at), valid, endOfInput);
    RunCarry after = s.carry;
    const WrongWordEnds words = findWrongWordEnds(masks, after);
    hits.at[0] = s.at;
    hits.ends[0] = words.ends & ~s.written;
    hits.space[0] = words.space;
    hits.openWordStart[0] = s.wordStart;
    s.written |= hits.ends[0];
    writeFound(hits.ends[0] != 0 ? 1 : 0);
    return Tail{masks.space == 0, after.wrong != 0};
  };
  for (;;) {
    const std::size_t whole = s.at + (file.size() - s.at) / 64 * 64;
    while (s.at < whole) {
      writeFound(classifyUpTo(std::min(whole, s.at + 64 * CHUNK_BLOCKS)));
    }
    // When the byte before `at` is whitespace, wordStart is `at` and the
    // carry holds no run, so that an empty tail keeps nothing before `at`.
    const Tail tail = writeTail(false);
    if (tail.open && tail.wrong && (s.streaming || file.size() - s.wordStart >= hold)) {
      // Its head, or the rest of it that the data holds.
      lines.writePiece(std::string_view(text + s.wordStart, s.at - s.wordStart));
      s.streaming = true;
    }
    // The open word, unless it streams, is kept from its start; else the tail.
    const std::size_t keep = tail.open && !s.streaming ? s.wordStart : s.at;
    const bool more = readOn(file, lines, keep);
    text = file.data();
    s.at -= keep;
    s.wordStart = 0;  // what is kept of the open word starts the data
    if (!more) break;
  }
  (void)writeTail(file.error() == 0);
  if (file.error() != 0 && s.streaming) {  // no "#": the word was cut short
    lines.writeLine(std::string_view(text, file.size()));
  }
  lines.flush();
  return file.error();
}

// ---------------------------------------------------------------------------
// The classifications of a 64-byte block, one for each instruction set.  Each
// gives the masks that BYTE_CLASS gives for every byte.

// SSE2, present on every x86-64 processor: 16 bytes a step.
[[gnu::always_inline]] inline Masks classifySse2(const char* block) {
  const auto is = [](__m128i bytes, char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); };
  Masks masks{0, 0};
  for (unsigned part = 0; part < 4; ++part) {
    const __m128i bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part));  // NOLINT
    // Tab, line feed, vertical tab, form feed and carriage return are 9 to 13.
    const __m128i fromTab = _mm_sub_epi8(bytes, _mm_set1_epi8('\t'));
    const __m128i controlSpace = _mm_cmpeq_epi8(_mm_min_epu8(fromTab, _mm_set1_epi8(4)), fromTab);
    const __m128i space = _mm_or_si128(controlSpace, is(bytes, ' '));
    const __m128i vowel = _mm_or_si128(_mm_or_si128(is(bytes, 'a'), is(bytes, 'e')),
                                       _mm_or_si128(is(bytes, 'i'), is(bytes, 'o')));
    const __m128i reset = _mm_or_si128(_mm_or_si128(vowel, is(bytes, 'u')),
                                       _mm_or_si128(is(bytes, '.'), is(bytes, ',')));
    const auto spaceBits = static_cast<std::uint32_t>(_mm_movemask_epi8(space));
    const auto resetBits = static_cast<std::uint32_t>(_mm_movemask_epi8(reset));
    masks.space |= std::uint64_t{spaceBits} << (16 * part);
    masks.counted |= std::uint64_t{~(spaceBits | resetBits) & 0xffffu} << (16 * part);
  }
  return masks;
}

// AVX2: 32 bytes a step, each byte classified by two table lookups on its
// nibbles.  A byte's bits are LO[byte & 15] & HI[byte >> 4]; every bit stands
// for a rectangle of the byte table: 0x40 tab to carriage return, 0x80
// space, 1 , and ., 2 a e i o, 4 u.  A byte is whitespace alone among them,
// so adding 0x40 sets its top bit exactly when it is whitespace.  A byte
// from 0x80 up looks up 0 in LO (the lookup gives 0 for a set top bit),
// which spares masking the low nibble out, and in HI alike.
constexpr std::array<unsigned char, 16> CLASS_LO = {0x80, 2,    0,    0,    0,    6,    0, 0,
                                                    0,    0x42, 0x40, 0x40, 0x41, 0x40, 1, 2};
constexpr std::array<unsigned char, 16> CLASS_HI = {0x40, 0, 0x81, 0, 0, 0, 2, 4,
                                                    0,    0, 0,    0, 0, 0, 0, 0};
constexpr unsigned char SPACE_TO_TOP = 0x40;

static_assert([] {
  for (unsigned byte = 0; byte < 256; ++byte) {
    const unsigned lo = byte >= 0x80 ? 0 : CLASS_LO[byte & 15];
    const unsigned bits = lo & CLASS_HI[byte >> 4];
    const unsigned char expected = BYTE_CLASS[byte];
    if ((((bits + SPACE_TO_TOP) & 0x80) != 0) != ((expected & SPACE) != 0)) return false;
    if ((bits == 0) != (expected == 0)) return false;
  }
  return true;
}());

[[gnu::target("avx2")]] inline __m256i tableAvx2(const std::array<unsigned char, 16>& table) {
  return _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data())));  // NOLINT
}

[[gnu::target("avx2")]] inline Masks classifyAvx2(const char* block) {
  Masks masks{0, 0};
  for (unsigned part = 0; part < 2; ++part) {
    const __m256i bytes =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32 * part));  // NOLINT
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), _mm256_set1_epi8(0x0f));
    const __m256i bits = _mm256_and_si256(_mm256_shuffle_epi8(tableAvx2(CLASS_LO), bytes),
                                          _mm256_shuffle_epi8(tableAvx2(CLASS_HI), high));
    const __m256i spaceOnTop = _mm256_add_epi8(bits, _mm256_set1_epi8(SPACE_TO_TOP));
    const __m256i counted = _mm256_cmpeq_epi8(bits, _mm256_setzero_si256());
    const auto spaceBits = static_cast<std::uint32_t>(_mm256_movemask_epi8(spaceOnTop));
    const auto countedBits = static_cast<std::uint32_t>(_mm256_movemask_epi8(counted));
    masks.space |= std::uint64_t{spaceBits} << (32 * part);
    masks.counted |= std::uint64_t{countedBits} << (32 * part);
  }
  return masks;
}

// The whole scan for each: writeHits apart, where it keeps its registers to
// itself.  The AVX2 one also uses the bit instructions that came with AVX2
// (BMI1, BMI2 and LZCNT), which make the bit loops of the scan far shorter.
#define AVX2_LEVEL "avx2,bmi,bmi2,lzcnt"

[[gnu::noinline]] void writeHitsSse2(const char* text, const Hits& hits, std::size_t count,
                                     LineBuffer& lines) {
  writeHits(text, hits, count, lines);
}

[[gnu::target(AVX2_LEVEL), gnu::noinline]] void writeHitsAvx2(const char* text, const Hits& hits,
                                                              std::size_t count,
                                                              LineBuffer& lines) {
  writeHits(text, hits, count, lines);
}

[[maybe_unused]] int scanWithSse2(InputFile& file, LineBuffer& lines,
                                  std::size_t hold = HOLD_SIZE) {
  return scanWithMasks<classifySse2, writeHitsSse2>(file, lines, hold);
}

[[gnu::target(AVX2_LEVEL), gnu::flatten, maybe_unused]] int scanWithAvx2(
    InputFile& file, LineBuffer& lines, std::size_t hold = HOLD_SIZE) {
  return scanWithMasks<classifyAvx2, writeHitsAvx2>(file, lines, hold);
}

// Whether the extended processor information (CPUID 0x80000001, ECX) tells
// of LZCNT: its bit 5, where bit 6 beside it is SSE4A.  Compilers name AVX2,
// BMI1 and BMI2 for __builtin_cpu_supports, but not all of them LZCNT.  A
// function of the word alone, so that the tests hold it to rows.
constexpr bool tellsOfLzcnt(std::uint32_t extendedInfoEcx) {
  return (extendedInfoEcx & (1U << 5)) != 0;
}

// Whether the processor has AVX2 and its bit instructions, as scanWithAvx2
// needs them, asked once.  The tests ask the same, to know whether they may
// run that scan.
[[maybe_unused]] bool hasAvx2() {
  static const bool has = [] {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    const bool lzcnt = __get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx) != 0 && tellsOfLzcnt(ecx);
    return lzcnt && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2");
  }();
  return has;
}
#endif

// The scans that a build may run.
enum class ScanChoice { WordLoop, Sse2, Avx2 };

// The scan this build runs: the word loop in the portable build and off
// x86-64, the masks with the instruction set that the build names, or else
// AVX2 where the processor can run it and SSE2 where not.  The tests name
// it; the portable build, which has the word loop alone, does not ask.
[[maybe_unused]] ScanChoice chosenScan() {
#ifndef TYPO_CHECK_MASKS
  return ScanChoice::WordLoop;
#elif defined(TYPO_CHECK_SSE2)
  return ScanChoice::Sse2;
#elif defined(TYPO_CHECK_AVX2)
  return ScanChoice::Avx2;
#else
  return hasAvx2() ? ScanChoice::Avx2 : ScanChoice::Sse2;
#endif
}

// The scan this build runs, its one entry.
int scanFile(InputFile& file, LineBuffer& lines) {
#ifdef TYPO_CHECK_MASKS
  switch (chosenScan()) {
    case ScanChoice::Avx2:
      return scanWithAvx2(file, lines);
    case ScanChoice::Sse2:
      return scanWithSse2(file, lines);
    case ScanChoice::WordLoop:
      break;
  }
#endif
  return ParseOneFile(file, lines);
}

}  // namespace

int main(int argc, char* argv[]) {
  StandardOutput out;
  LineBuffer lines(out);
  struct stat outputStatus {};
  const bool outputKnown = ::fstat(STDOUT_FILENO, &outputStatus) == 0;
  const bool outputIsAFile = outputKnown && S_ISREG(outputStatus.st_mode);
  // Runs started side by side into one pipe or terminal (xargs -P) must not
  // tear each other's lines there; a regular file keeps each write whole.
  if (outputKnown && (S_ISFIFO(outputStatus.st_mode) || ::isatty(STDOUT_FILENO) != 0)) {
    lines.writeAtMost(PIPE_BUF);
  }
  InputFile file;
  // A file whose words were not all judged, said only on standard error.
  bool aFileFailed = false;
  if (argc <= 1) lines.writeLine("You must enter name and address of file");
  // What is gathered goes out before each open, which may wait too (for the
  // writer of a named pipe), and so before what is said on standard error.
  for (int i = 1; i < argc; ++i) {
    lines.flush();
    const std::string_view name = argv[i];
    switch (file.open(argv[i], outputIsAFile ? &outputStatus : nullptr)) {
      case InputFile::Opening::Failed:
        lines.writeLine("error opening file ", name);
        continue;
      case InputFile::Opening::IsTheOutput:
        std::fprintf(stderr, "typo_check: %s: input file is also the output\n", argv[i]);
        aFileFailed = true;
        continue;
      case InputFile::Opening::Opened:
        break;
    }
    lines.writeLine("success on opening file ", name, ". searching...");
    const int error = scanFile(file, lines);  // writes the announcement before it reads
    if (error != 0) {
      // The words before the failure have been reported; the run goes on.
      std::fprintf(stderr, "typo_check: %s: %s\n", argv[i], std::strerror(error));
      aFileFailed = true;
    }
    file.close();
  }
  lines.writeLine("End of typo check program");
  lines.writeLine("Orlisk, DZ, MPB ;)) ");
  lines.flush();
  return aFileFailed ? 1 : 0;
}
