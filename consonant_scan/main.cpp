// consonant_scan: finds the pieces of a text that are written without vowels.
//
// Reads "Error_find.txt" from the current directory as whitespace-separated
// words, cuts every word into tokens at the characters of WORD_DELIMITERS
// (punctuation, digits and quotes), and prints, on one line, every token of
// five or more bytes none of which is a lowercase vowel or an uppercase
// letter, each right-aligned in a field of 10 columns with nothing between the
// fields.  Characters are compared as byte values; no locale is consulted.
//
// One thread reads the file front to back with read(2).  The word loop reads
// a word at a time, cuts it with splitWord and judges each token with the
// consonant test; it is the portable scan and the reference for the fast
// one.  The fast scan, on x86-64, classifies the bytes 64 at a time into bit
// masks and finds the ends of the printed tokens from the masks alone; it
// holds a token only while it may still be printed.
//
// Exit status: 0 after a scan of the whole file; 1 when the file cannot be
// opened or read, or when standard output cannot be written.  A failed write
// ends the run at once: nothing more is read, and nothing else is told.

#include <fcntl.h>
#include <sys/stat.h>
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
#include <new>
#include <string_view>
#include <vector>

#if defined(__x86_64__) && !defined(CONSONANT_SCAN_PORTABLE)
#include <cpuid.h>
#include <immintrin.h>
#define CONSONANT_SCAN_MASKS 1
#endif

namespace {

// The characters that cut a word into tokens.  Only membership counts.
constexpr std::string_view WORD_DELIMITERS = " ,;:.\"!?()0123456789'\n";
static_assert(WORD_DELIMITERS.size() == 22);

constexpr const char* INPUT_NAME = "Error_find.txt";
constexpr std::size_t MIN_TOKEN_LENGTH = 5;
constexpr std::string_view FIELD_PADDING = "          ";  // a field is 10 columns
constexpr std::size_t READ_SIZE = 256 * 1024;             // one read(2) of the input
constexpr std::size_t OUTPUT_SIZE = 256 * 1024;           // fields gathered for one write(2)
// The exit status of a run stopped by a fault of the program itself.
constexpr int INTERNAL_ERROR = 70;

// What a byte is, looked up once per byte by the word loop.  Space and line
// feed both end a word and cut a token, which is moot: a word never holds
// them.
enum : unsigned char { SPACE = 1, DELIMITER = 2, NOT_CONSONANT = 4 };

constexpr std::array<unsigned char, 256> BYTE_CLASS = [] {
  std::array<unsigned char, 256> table{};
  auto mark = [&table](std::string_view members, unsigned char byteClass) {
    for (char c : members) table[static_cast<unsigned char>(c)] |= byteClass;
  };
  mark(" \t\n\v\f\r", SPACE);
  mark(WORD_DELIMITERS, DELIMITER);
  mark("aeiouABCDEFGHIJKLMNOPQRSTUVWXYZ", NOT_CONSONANT);
  return table;
}();

[[maybe_unused]] bool isSpace(char c) {
  return (BYTE_CLASS[static_cast<unsigned char>(c)] & SPACE) != 0;
}

bool isDelimiter(char c) {
  return (BYTE_CLASS[static_cast<unsigned char>(c)] & DELIMITER) != 0;
}

// A word's tokens, left to right, as views into the word: the list holds
// as long as the word does.
using TokenList = std::vector<std::string_view>;

// Fills tokens with the tokens of word: its maximal runs of bytes that are
// not in WORD_DELIMITERS, left to right.  The caller keeps the list from word
// to word, so that cutting a word allocates nothing once the list has room.
// Reads nothing outside word; the empty word has no tokens.
[[maybe_unused]] void splitWord(std::string_view word, TokenList& tokens) {
  tokens.clear();
  const std::size_t size = word.size();
  std::size_t start = 0;
  while (start < size && isDelimiter(word[start])) ++start;
  while (start < size) {
    std::size_t end = start + 1;  // word[start] is known to be no delimiter
    while (end < size && !isDelimiter(word[end])) ++end;
    tokens.push_back(word.substr(start, end - start));
    start = end + 1;  // word[end], if any, is known to be a delimiter
    while (start < size && isDelimiter(word[start])) ++start;
  }
}

// The consonant test: a token passes when it holds five or more bytes and
// every one of them is a consonant character, that is anything but a
// lowercase vowel or an uppercase letter, byte by byte whatever the encoding.
[[maybe_unused]] bool isConsonantToken(std::string_view token) {
  std::size_t count = 0;
  for (const char c : token) {
    count += (BYTE_CLASS[static_cast<unsigned char>(c)] & NOT_CONSONANT) == 0 ? 1U : 0U;
  }
  return count >= token.size() && count >= MIN_TOKEN_LENGTH;
}

// ---------------------------------------------------------------------------
// The word loop.  It sees the input only through data(), size(),
// readsMayWait(), refill(keep) and error(), whose contract stands with
// InputFile below, and the output only through writeField and flush.

// How every scan reads on: refill(keep), with what the scan has found
// written out first when the read may wait (a named pipe, a terminal), so
// that a reader of the report is not kept waiting on the input.
template <typename Input, typename Fields>
bool readOn(Input& input, Fields& fields, std::size_t keep) {
  if (input.readsMayWait()) fields.flush();
  return input.refill(keep);
}

// Sets word to the next word of input: skips whitespace, then takes every
// byte up to the next whitespace or the end of the input, held whole.  at is
// where the reading goes on.  After a read error that cuts a word short, the
// word is the part of it up to its last delimiter, whose tokens are whole;
// false when no word can be read: at the end of the input, or when the
// failure leaves no whole token.  It reads on with readOn, into fields.
template <typename Input, typename Fields>
bool readWord(Input& input, Fields& fields, std::size_t& at, std::string_view& word) {
  while (at == input.size() || isSpace(input.data()[at])) {
    if (at < input.size()) {
      ++at;
    } else if (readOn(input, fields, at)) {
      at = 0;
    } else {
      return false;
    }
  }
  std::size_t end = at + 1;
  while (end == input.size() || !isSpace(input.data()[end])) {
    if (end < input.size()) {
      ++end;
      continue;
    }
    const bool more = readOn(input, fields, at);  // keeps the word
    end -= at;
    at = 0;
    if (!more) {
      if (input.error() != 0) {
        const std::string_view cut(input.data(), end);
        const auto last = std::find_if(cut.rbegin(), cut.rend(), isDelimiter);
        if (last == cut.rend()) return false;
        end = static_cast<std::size_t>(cut.rend() - last);
      }
      break;  // or the last word of an input that does not end in whitespace
    }
  }
  word = std::string_view(input.data() + at, end - at);
  at = end;
  return true;
}

// Writes the field of every consonant token of input, in file order: one
// word at a time.  Gives the error that ended the scan (of a read, or
// ENOMEM), or 0.  Every build has it, as the reference that the tests and
// fuzz targets hold the fast scan to.
template <typename Input, typename Fields>
int scanWordByWord(Input& input, Fields& fields) {
  TokenList tokens;
  try {
    std::size_t at = 0;
    for (std::string_view word; readWord(input, fields, at, word);) {
      splitWord(word, tokens);
      for (const std::string_view token : tokens) {
        if (isConsonantToken(token)) fields.writeField(token);
      }
    }
  } catch (const std::bad_alloc&) {
    return ENOMEM;  // a word of more tokens than the memory left can list
  }
  return input.error();
}

// ---------------------------------------------------------------------------
// The output.

// Standard output, written as it is handed over.  A write that fails ends
// the run there, with "consonant_scan: write error: REASON" on standard
// error and status 1: the report is lost, so nothing more is worth reading,
// and the user is told of that alone, whatever else went wrong before it (a
// read error, say).  So no caller asks whether writing failed.
class StandardOutput {
 public:
  explicit StandardOutput(int fd = STDOUT_FILENO) : fd_(fd) {}

  // A write that takes nothing would take nothing again: it fails as a
  // full device does.
  void write(std::string_view bytes) const {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
      } else if (n == 0) {
        endRunOnWriteError(ENOSPC);
      } else if (errno != EINTR) {
        endRunOnWriteError(errno);
      }
    }
  }

 private:
  // Nothing that the run holds needs finishing once its report is lost.
  [[noreturn, gnu::cold, gnu::noinline]] static void endRunOnWriteError(int error) {
    std::fprintf(stderr, "consonant_scan: write error: %s\n", std::strerror(error));
    std::_Exit(1);
  }

  int fd_;
};

// 32 bytes as one value, the fixed copy of a short field: a build for AVX2
// moves it in one instruction, where a memcpy of them takes two.
typedef char Bytes32 __attribute__((vector_size(32), aligned(1), may_alias));

// Stops the run on a fault of the program itself, found before it could do
// harm (such as writing past the output buffer): says so on standard error
// and exits with INTERNAL_ERROR, leaving what is gathered unwritten.
[[noreturn, gnu::cold, gnu::noinline]] void stopOnInternalError(const char* what) {
  std::fprintf(stderr, "consonant_scan: internal error: %s\n", what);
  std::_Exit(INTERNAL_ERROR);
}

// The fields of the report line, gathered so that a long report costs one
// write per block rather than one per token.  Without memory for the block,
// a small buffer of its own stands in.
//
// In every state, what it holds is whole fields, and the line end after the
// last: every field is handed over whole (writeField, or a writer's commit),
// and one longer than the buffer goes out at once, after all that is held.
// So flush() writes all that is held and leaves the whole capacity free.
class FieldBuffer {
 public:
  // The room the buffer has when it is empty, at the least.
  static constexpr std::size_t LEAST_CAPACITY = 4096;
  // The fixed store of spaces that copyField starts a field with: as wide as
  // any field's padding.
  static constexpr std::string_view SPACES = "                ";
  // The longest token that copyField takes: as many bytes as its fixed copy
  // moves.  The copy reads them from the token's start, which the input's
  // padding keeps readable (InputFile::PADDING).
  static constexpr std::size_t QUICK_TOKEN = sizeof(Bytes32);
  // How far copyField writes from the start of a field: the copy, after the
  // padding, reaches further than the spaces.
  static constexpr std::size_t QUICK_ROOM = FIELD_PADDING.size() + QUICK_TOKEN;
  static_assert(FIELD_PADDING.size() <= SPACES.size() && SPACES.size() <= QUICK_ROOM);

  // Gathers up to capacity bytes (LEAST_CAPACITY at the least) for a write.
  explicit FieldBuffer(const StandardOutput& out, std::size_t capacity = OUTPUT_SIZE)
      : out_(out), block_(static_cast<char*>(std::malloc(capacity))) {
    fields_ = block_ != nullptr ? block_.get() : spare_.data();
    made_ = block_ != nullptr ? capacity : spare_.size();
    capacity_ = made_;
  }
  FieldBuffer(const FieldBuffer&) = delete;
  FieldBuffer& operator=(const FieldBuffer&) = delete;

  // Writes token right-aligned in its field at to, as a fixed store of
  // SPACES and a fixed copy of QUICK_TOKEN bytes after the padding, with no
  // branch on the token's length.  The token must be at most QUICK_TOKEN
  // bytes long, the QUICK_TOKEN bytes from its start readable (as the input
  // file promises for the tokens it holds) and the QUICK_ROOM bytes from to
  // writable.  Gives the end of the field: what the copies write past it is
  // not committed, and the next field writes over it.
  [[gnu::always_inline]] static char* copyField(char* to, std::string_view token) {
    const std::size_t padding = FIELD_PADDING.size() - std::min(token.size(), FIELD_PADDING.size());
    std::memcpy(to, SPACES.data(), SPACES.size());
    *reinterpret_cast<Bytes32*>(to + padding) =           // NOLINT
        *reinterpret_cast<const Bytes32*>(token.data());  // NOLINT
    return to + padding + token.size();
  }

  // Adds token right-aligned in its field.  A field longer than the buffer
  // goes out at once, after all that is held.
  void writeField(std::string_view token) {
    if (token.size() <= QUICK_TOKEN && room() >= QUICK_ROOM) {
      return commit(copyField(cursor(), token));
    }
    const std::size_t padding = FIELD_PADDING.size() - std::min(token.size(), FIELD_PADDING.size());
    if (room() < padding + token.size()) flush();
    if (room() < padding + token.size()) return writeOut(token);  // too long to be padded
    std::memset(cursor(), ' ', padding);
    std::memcpy(cursor() + padding, token.data(), token.size());
    used_ += padding + token.size();
  }

  // For a writer of many fields, which keeps the place it writes at to
  // itself: it writes whole fields from cursor() up to limit(), and hands
  // the end of what it wrote to commit() before anything else is written.
  char* cursor() const { return fields_ + used_; }
  const char* limit() const { return fields_ + capacity_; }
  void commit(const char* end) { used_ = static_cast<std::size_t>(end - fields_); }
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

  // Adds the line end after the last field.
  void endLine() {
    if (room() == 0) flush();
    fields_[used_++] = '\n';
  }

  // Gathers at most bytes for a write from now on (from LEAST_CAPACITY up to
  // the capacity it was made with).  For an empty buffer.
  void writeAtMost(std::size_t bytes) {
    capacity_ = std::clamp(bytes, std::min(LEAST_CAPACITY, made_), made_);
  }

  // Makes each write(2) of the line a piece of pieceSize bytes at the most:
  // PIPE_BUF, say, which a pipe or a terminal keeps whole when other runs
  // write to it at the same time, so that a report that fits in one is not
  // torn.
  void writeInPiecesOf(std::size_t pieceSize) { pieceSize_ = pieceSize; }

  // Writes out all that is held.
  void flush() {
    writeOut(std::string_view(fields_, used_));
    used_ = 0;
  }

 private:
  const StandardOutput& out_;
  // Out of line, where the word loop that writes fields keeps its registers.
  [[gnu::noinline]] void writeOut(std::string_view bytes) {
    for (; bytes.size() > pieceSize_; bytes.remove_prefix(pieceSize_)) {
      out_.write(bytes.substr(0, pieceSize_));
    }
    out_.write(bytes);
  }

  // From malloc, which says no by a null pointer: under memory pressure
  // even a nothrow new can end the run, for want of memory to throw with.
  struct Free {
    void operator()(char* p) const { std::free(p); }
  };
  std::unique_ptr<char, Free> block_;
  std::array<char, LEAST_CAPACITY> spare_{};
  std::size_t pieceSize_ = SIZE_MAX;
  char* fields_ = nullptr;
  std::size_t made_ = 0;      // the size of the block at fields_
  std::size_t capacity_ = 0;  // how much of it a write gathers
  std::size_t used_ = 0;
};

// ---------------------------------------------------------------------------
// The reader.

// The input file, read front to back with read(2) into one block that grows
// as a token needs it.
//   open(path, output): opens path and reads its first block.  Failed when
//     the file cannot be opened or read at all: open(2) fails, it is a
//     directory, or its first read fails (/proc/self/mem); IsTheOutput for
//     the regular file that output (the status of standard output, or
//     nullptr) names, which a scan would read its own report back from.
//     Want of memory for the first read is a failure to read, not to open.
//   data(), size(): the bytes read and not yet dropped.  The bytes from
//     data() to PADDING bytes past the end of the data are always readable,
//     of no given content.
//   readsMayWait(): whether a read can wait for input to come: the file is
//     not a regular file (a named pipe, a terminal).
//   refill(keep): drops the bytes before keep, moves the rest to the front
//     and reads up to the read size after them.  False at the end of the
//     input, after a read error and when the block cannot grow (ENOMEM);
//     error() then tells the error, or 0.
class InputFile {
 public:
  enum class Opening { Opened, Failed, IsTheOutput };
  // Readable past the end of the data: the fast scan classifies its tail as
  // a whole block, 63 bytes past it at the most, and copyField reads
  // QUICK_TOKEN bytes from the start of a token, which ends in the data.
  static constexpr std::size_t PADDING = 64;
  static_assert(63 <= PADDING && FieldBuffer::QUICK_TOKEN <= PADDING);

  explicit InputFile(std::size_t readSize = READ_SIZE) : readSize_(readSize) {}
  ~InputFile() {
    if (fd_ >= 0) ::close(fd_);
    std::free(block_);
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  Opening open(const char* path, const struct stat* output) {
    fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return Opening::Failed;
    struct stat status {};
    // A directory's first read would fail too, but only once memory for it
    // is found: told by what it is, it cannot be opened under any limit.
    if (::fstat(fd_, &status) != 0 || S_ISDIR(status.st_mode)) return closeAs(Opening::Failed);
    if (output != nullptr && S_ISREG(status.st_mode) && status.st_dev == output->st_dev &&
        status.st_ino == output->st_ino) {
      return closeAs(Opening::IsTheOutput);
    }
    readsMayWait_ = !S_ISREG(status.st_mode);
    // A file that opens but cannot be read is one that cannot be opened, as
    // far as the user is concerned.
    if (!refill(0) && error_ != 0 && error_ != ENOMEM) return closeAs(Opening::Failed);
    return Opening::Opened;
  }

  const char* data() const { return block_ != nullptr ? block_ + lead_ : NO_DATA.data(); }
  std::size_t size() const { return size_; }
  bool readsMayWait() const { return readsMayWait_; }
  int error() const { return error_; }

  bool refill(std::size_t keep) {
    const std::size_t kept = size_ - keep;
    if (!atEnd_ && !fits(kept) && !resize(kept)) fail(ENOMEM);
    // The kept bytes go where the next read lands on the start of a page,
    // which the kernel copies to far faster than to an odd address; but a
    // giant token that is still open stays where it stands.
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
  // has when it grows, so that a giant token costs few moves (realloc moves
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

  Opening closeAs(Opening opening) {
    ::close(fd_);
    fd_ = -1;
    return opening;
  }

  std::size_t readSize_;
  int fd_ = -1;
  char* block_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t lead_ = 0;  // the data starts here
  std::size_t size_ = 0;
  bool readsMayWait_ = true;
  bool atEnd_ = false;
  int error_ = 0;
};

// ---------------------------------------------------------------------------
// The fast scan: the masks decide.
//
// A token is printed exactly when it lies between two cuts (whitespace or a
// delimiter), is five or more bytes long and holds only consonant
// characters, so the masks of a 64-byte block tell where such tokens end: at
// a cut whose five bytes before it are consonant characters, unless a byte
// of the token is spoiling (neither a cut nor a consonant character).
// Adding the spoiling bytes to the mask of token bytes carries each one up
// to the cut just after its token, and no further.  What a block passes to
// the next (its masks and the carry of the add) makes the blocks one long
// mask; no word is needed, since tokens never cross a cut.  The file is
// scanned in chunks: a first pass classifies every block without a branch on
// the text and keeps the blocks where a printed token ends; a second pass
// writes their fields.
//
// Its words:
//   block    64 bytes of the data, classified at once; the tail is the
//            bytes after the last whole block, fewer than 64.
//   cut      whitespace or a member of WORD_DELIMITERS: where tokens end.
//   spoiled  a token that holds a byte that is neither a cut nor a
//            consonant character, and so is never printed.
//   open     the token open at a place started before it and has not ended
//            there; the token open at the end of the data goes on, or not,
//            in the next read.
//   hit      a block in which a printed token ends, found by the first pass
//            for the second to write.
//   written  the ends in the tail that are written already: the tail is
//            classified again once the next read makes its block whole,
//            and those ends are not written twice.
//   keep     where the data that the next read goes after begins: the
//            start of the token open at the end of the data while it may
//            still be printed (it is held), or else the tail.

#ifdef CONSONANT_SCAN_MASKS

// Bit i of each mask tells about byte i of a 64-byte block.
struct Masks {
  std::uint64_t cut;        // whitespace or a member of WORD_DELIMITERS: ends a token
  std::uint64_t consonant;  // a consonant character, which a printed token may hold
};

using Classifier = Masks (*)(const char*);

// What one block passes to the next.
struct TokenCarry {
  std::uint64_t ones = 0;  // where runs of one, two, four and five consonants end
  std::uint64_t twos = 0;
  std::uint64_t fours = 0;
  std::uint64_t fives = 0;
  unsigned char spoiled = 0;  // 1 when the token open at the edge holds a spoiling byte
};

// Where the printed tokens that end in one block end.  Every token starts
// just after a cut, or before the block.
struct PrintedTokenEnds {
  std::uint64_t ends;  // the cut just after each printed token
  std::uint64_t cut;   // the block's cuts
};

inline PrintedTokenEnds findPrintedTokenEnds(const Masks& masks, TokenCarry& carry) {
  const std::uint64_t x = masks.cut;
  // A run of two ends where two runs of one end a byte apart, and so on up:
  // four shifts find the cuts after five consonants, where counting would
  // take five.
  const std::uint64_t ones = masks.consonant;
  const std::uint64_t twos = ones & (ones << 1 | carry.ones >> 63);
  const std::uint64_t fours = twos & (twos << 2 | carry.twos >> 62);
  const std::uint64_t fives = fours & (fours << 1 | carry.fours >> 63);
  const std::uint64_t afterFive = x & (fives << 1 | carry.fives >> 63);
  // The add with the carry that the last block passed on, written as adc:
  // GCC 12 leaves the sum of _addcarry_u64 stored to the stack, once a block.
  std::uint64_t sum = ~x;
  unsigned char spoiled = carry.spoiled;
  asm("addb $0xff, %[spoiled]\n\tadcq %[spoiling], %[sum]\n\tsetc %[spoiled]"
      : [sum] "+r"(sum), [spoiled] "+q"(spoiled)
      : [spoiling] "r"(~x & ~ones)
      : "cc");
  carry = TokenCarry{ones, twos, fours, fives, spoiled};
  return PrintedTokenEnds{afterFive & ~(x & sum), x};
}

// The masks of a last block that holds only valid bytes of the input: past
// them, the end of the input ends the token open there, but a read error
// leaves it open, so that the token it cut short is never printed.
inline Masks lastBlock(Masks masks, std::size_t valid, bool endOfInput) {
  const std::uint64_t inside = (std::uint64_t{1} << valid) - 1;  // valid < 64
  masks.cut = (masks.cut & inside) | (endOfInput ? ~inside : 0);
  masks.consonant &= inside;
  return masks;
}

// Where the token after the last of the cuts in cut, a mask of the block at
// at, starts; before when cut is empty.
inline std::size_t startAfter(std::uint64_t cut, std::size_t at, std::size_t before) {
  return cut != 0 ? at + 64 - static_cast<std::size_t>(std::countl_zero(cut)) : before;
}

constexpr std::size_t CHUNK_BLOCKS = 512;  // 32 KiB of input a chunk

// The blocks of a chunk in which printed tokens end, each with the start of
// the token open at its beginning, field by field: the first pass stores each
// at the same index, where a record would cost its address as well.
struct Hits {
  std::array<std::size_t, CHUNK_BLOCKS> at;
  std::array<std::uint64_t, CHUNK_BLOCKS> ends;  // PrintedTokenEnds::ends
  std::array<std::uint64_t, CHUNK_BLOCKS> cut;
  std::array<std::size_t, CHUNK_BLOCKS> openTokenStart;
};

// How far the quick fields of one block can write from where the first of
// them starts.  A printed token is MIN_TOKEN_LENGTH bytes or more with a cut
// after it, so only the first token that ends in a block can have started
// before it, and the others lie in its 64 bytes, at most 10 of them: a
// token of n bytes takes n + 1 of the 64 with its cut, and its field is at
// most n + 5 bytes (10 columns, or n).  The first field is at most
// QUICK_TOKEN bytes, since a longer token is written the slow way, which
// makes the room again after it.  The fixed copy of the last field writes up
// to QUICK_TOKEN - MIN_TOKEN_LENGTH bytes past its end.
constexpr std::size_t BLOCK_FIELDS_REACH =
    FieldBuffer::QUICK_TOKEN +
    (64 + 64 / (MIN_TOKEN_LENGTH + 1) * (FIELD_PADDING.size() - MIN_TOKEN_LENGTH - 1)) +
    (FieldBuffer::QUICK_TOKEN - MIN_TOKEN_LENGTH);

// The room that writeHits makes before the fields of a block, which it then
// writes without a look at the room; and again after a field written the
// slow way.  Any room from BLOCK_FIELDS_REACH up would do: this one makes
// the buffer go out some 1 KiB short of full, and makeRoom can always give
// it, being no more than the least capacity.
constexpr std::size_t BLOCK_ROOM = 1024;
static_assert(BLOCK_FIELDS_REACH <= BLOCK_ROOM && BLOCK_ROOM <= FieldBuffer::LEAST_CAPACITY);

// Writes one field the slow way, for a long token, and makes BLOCK_ROOM of
// room after it.  Gives where the next field goes.  Out of the writer's
// loop, which keeps its registers.
[[gnu::noinline]] char* writeFieldSlowly(FieldBuffer& fields, char* to, std::string_view token) {
  fields.commit(to);
  fields.writeField(token);
  return fields.makeRoom(fields.cursor(), BLOCK_ROOM);
}

// Writes token at to, where there is BLOCK_ROOM of room; gives where the
// next field goes.
[[gnu::always_inline]] inline char* writeToken(FieldBuffer& fields, char* to,
                                               std::string_view token) {
  if (token.size() <= FieldBuffer::QUICK_TOKEN) return FieldBuffer::copyField(to, token);
  return writeFieldSlowly(fields, to, token);
}

// Writes the fields of the tokens that end in the hits, from the input at
// text.  The place it writes at stays in a register, where the copies cannot
// touch it; the room for them is made once a block.
//
// Where every token that ends in a block is printed, as in a text of many
// consonant tokens, the k-th token that starts in the block ends at its k-th
// end, and both are found by counting trailing zeros; elsewhere the start of
// each token is found by the last cut before its end.
[[gnu::always_inline]] inline void writeHits(const char* text, const Hits& hits, std::size_t count,
                                             FieldBuffer& fields) {
  char* to = fields.cursor();
  const char* const limit = fields.limit();  // making room moves neither end of the buffer
  for (std::size_t hit = 0; hit != count; ++hit) {
    if (limit - to < static_cast<std::ptrdiff_t>(BLOCK_ROOM)) {
      to = fields.makeRoom(to, BLOCK_ROOM);
    }
    const std::size_t at = hits.at[hit];
    const std::uint64_t cut = hits.cut[hit];
    std::uint64_t ends = hits.ends[hit];
    // The tokens that start and end in the block, but for bit 0, which is
    // moot: a token that starts there started at openTokenStart.
    std::uint64_t starts = ~cut & cut << 1;
    const std::uint64_t tokenEnds = cut & ~(cut << 1);
    if (((tokenEnds ^ ends) >> 1) == 0) {  // every token that ends here is printed
      // An end before the first start (64 when none) is the open token's.
      if (std::countr_zero(starts) > std::countr_zero(ends)) {
        const std::size_t end = at + static_cast<std::size_t>(std::countr_zero(ends));
        const std::size_t start = hits.openTokenStart[hit];
        to = writeToken(fields, to, std::string_view(text + start, end - start));
        ends &= ends - 1;
      }
      for (; ends != 0; ends &= ends - 1, starts &= starts - 1) {
        const auto start = static_cast<std::size_t>(std::countr_zero(starts));
        const auto end = static_cast<std::size_t>(std::countr_zero(ends));
        to = writeToken(fields, to, std::string_view(text + at + start, end - start));
      }
      continue;
    }
    const std::size_t openTokenStart = hits.openTokenStart[hit];
    for (; ends != 0; ends &= ends - 1) {
      const auto end = static_cast<std::size_t>(std::countr_zero(ends));
      // The cuts before the lowest end hold the start of its token, unless
      // it started before the block.
      const std::uint64_t cutBefore = cut & ((ends ^ (ends - 1)) >> 1);
      const std::size_t start = startAfter(cutBefore, at, openTokenStart);
      to = writeToken(fields, to, std::string_view(text + start, at + end - start));
    }
  }
  fields.commit(to);
}

using HitWriter = void (*)(const char*, const Hits&, std::size_t, FieldBuffer&);

// Where a scan stands in the data of the input.
struct ScanState {
  TokenCarry carry;    // what the last whole block passes on
  std::size_t at = 0;  // the next block to classify
  // Where what the data holds of the token open at `at` starts: its first
  // byte, or the data's start for a token that started before the data (one
  // that cannot be printed, or that ended in the tail before the last read,
  // its field written there).  A field is written from here only for a
  // token held whole.
  std::size_t tokenStart = 0;
  std::uint64_t written = 0;  // the ends in the block at `at` that are written out already
};

// The same scan as the word loop, deciding by the masks that classifyBlock
// gives, with writeHitsWith (writeHits, compiled for the same instruction
// set) writing what it finds.
//
// Before each read, which may wait, the printed tokens that end in the tail
// are written too.  Then the one keep point: the token open at the end of
// the data is held only while it holds consonant characters alone, since
// only then may it still be printed.  A read error leaves it open, so that
// a token that the error cut short is never printed.
template <Classifier classifyBlock, HitWriter writeHitsWith>
int scanWithMasks(InputFile& input, FieldBuffer& fields) {
  ScanState s;
  const char* text = input.data();
  // Not on the stack, whose growth a tight address-space limit can refuse.
  static Hits hits;
  const auto classifyUpTo = [&](std::size_t to) {
    const std::size_t first = s.at;
    std::size_t found = 0;
    for (; s.at < to; s.at += 64) {
      const PrintedTokenEnds tokens = findPrintedTokenEnds(classifyBlock(text + s.at), s.carry);
      hits.at[found] = s.at;
      hits.ends[found] = tokens.ends;
      hits.cut[found] = tokens.cut;
      hits.openTokenStart[found] = s.tokenStart;
      // Kept as arithmetic: a branch on it, as compilers like to make it,
      // is mispredicted wherever printed tokens are sparse.
      found += (tokens.ends | (0 - tokens.ends)) >> 63;
      s.tokenStart = startAfter(tokens.cut, s.at, s.tokenStart);
    }
    // Only the first block can be a former tail, whose ends went out with it:
    // a hit left with none writes nothing.
    if (found != 0 && hits.at[0] == first) hits.ends[0] &= ~s.written;
    s.written = 0;
    return found;
  };
  // Writes the printed tokens that end in the tail, once; tells whether the
  // token open at `at` runs through the tail to the end of the data and may
  // still be printed.
  const auto writeTail = [&](bool endOfInput) {
    const std::size_t valid = input.size() - s.at;
    const Masks masks = classifyBlock(text + s.at);
    TokenCarry after = s.carry;
    const PrintedTokenEnds tokens =
        findPrintedTokenEnds(lastBlock(masks, valid, endOfInput), after);
    hits.at[0] = s.at;
    hits.ends[0] = tokens.ends & ~s.written;
    hits.cut[0] = tokens.cut;
    hits.openTokenStart[0] = s.tokenStart;
    s.written |= hits.ends[0];
    writeHitsWith(text, hits, hits.ends[0] != 0 ? 1 : 0, fields);
    const std::uint64_t stops = ~masks.consonant & ((std::uint64_t{1} << valid) - 1);
    return s.carry.spoiled == 0 && stops == 0;
  };
  for (;;) {
    const std::size_t whole = s.at + (input.size() - s.at) / 64 * 64;
    while (s.at < whole) {
      const std::size_t found = classifyUpTo(std::min(whole, s.at + 64 * CHUNK_BLOCKS));
      writeHitsWith(text, hits, found, fields);
    }
    // When the byte before `at` is a cut, tokenStart is `at`, so that an
    // empty tail keeps nothing before `at`.
    const bool printable = writeTail(false);
    const std::size_t keep = printable ? s.tokenStart : s.at;
    const bool more = readOn(input, fields, keep);
    text = input.data();
    s.at -= keep;
    s.tokenStart = 0;  // what is kept of the open token starts the data
    if (!more) break;
  }
  (void)writeTail(input.error() == 0);
  return input.error();
}

// ---------------------------------------------------------------------------
// The classifications of a 64-byte block, one for each instruction set.  Each
// gives the masks that BYTE_CLASS gives for every byte.

// SSE2, present on every x86-64 processor: 16 bytes a step.  The cuts form
// four ranges and four single bytes; the bytes that are no consonant
// characters add capitals and the five vowels.
[[gnu::always_inline]] inline Masks classifySse2(const char* block) {
  const auto is = [](__m128i bytes, char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); };
  const auto within = [](__m128i bytes, char low, char high) {
    const __m128i offset = _mm_sub_epi8(bytes, _mm_set1_epi8(low));
    const __m128i width = _mm_set1_epi8(static_cast<char>(high - low));
    return _mm_cmpeq_epi8(_mm_min_epu8(offset, width), offset);
  };
  const auto any = [](__m128i a, __m128i b, __m128i c, __m128i d) {
    return _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
  };
  Masks masks{0, 0};
  for (unsigned part = 0; part < 4; ++part) {
    const __m128i bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part));  // NOLINT
    // Tab to carriage return, space to double quote, apostrophe to closing
    // parenthesis, the digits to semicolon; comma, full stop, question mark.
    const __m128i cut =
        any(within(bytes, '\t', '\r'), within(bytes, ' ', '"'), within(bytes, '\'', ')'),
            any(within(bytes, '0', ';'), is(bytes, ','), is(bytes, '.'), is(bytes, '?')));
    const __m128i notConsonant =
        any(within(bytes, 'A', 'Z'), is(bytes, 'a'),
            any(is(bytes, 'e'), is(bytes, 'i'), is(bytes, 'o'), is(bytes, 'u')), cut);
    const auto cutBits = static_cast<std::uint32_t>(_mm_movemask_epi8(cut));
    const auto otherBits = static_cast<std::uint32_t>(_mm_movemask_epi8(notConsonant));
    masks.cut |= std::uint64_t{cutBits} << (16 * part);
    masks.consonant |= std::uint64_t{~otherBits & 0xffffu} << (16 * part);
  }
  return masks;
}

// AVX2: 32 bytes a step, each byte classified by two table lookups on its
// nibbles.  The bytes that are no consonant characters lie in seven rows of
// the byte table (a row: the bytes of one high nibble), and no row holds both
// cuts and other bytes.  Each of those rows has a bit of its own, in ROWS by
// the high nibble, and COLUMNS has, by the low nibble, the bits of the rows
// in which that byte is no consonant character.  So a byte's bits,
// COLUMNS[byte & 15] & ROWS[byte >> 4], are 0 for a consonant character and
// one bit of a row otherwise.  The rows of cuts take the top bits, so that
// adding cutToTop sets the top bit exactly for a cut.  A byte from 0x80 up
// looks up 0 in COLUMNS (the lookup gives 0 for a set top bit), which spares
// masking the low nibble out, and in ROWS alike.
struct NibbleTables {
  std::array<unsigned char, 16> rows{};
  std::array<unsigned char, 16> columns{};
  unsigned char cutToTop = 0;
};

constexpr NibbleTables NIBBLES = [] {
  NibbleTables tables;
  unsigned cutBit = 0x80;  // downwards for the rows of cuts, upwards for the rest
  unsigned otherBit = 1;
  for (unsigned high = 0; high < 16; ++high) {
    unsigned bit = 0;
    for (unsigned low = 0; low < 16; ++low) {
      const unsigned char byteClass = BYTE_CLASS[high << 4 | low];
      if (byteClass == 0) continue;
      if (bit == 0) bit = (byteClass & (SPACE | DELIMITER)) != 0 ? cutBit : otherBit;
      tables.columns[low] = static_cast<unsigned char>(tables.columns[low] | bit);
    }
    tables.rows[high] = static_cast<unsigned char>(bit);
    if (bit == cutBit) cutBit >>= 1;
    if (bit == otherBit) otherBit <<= 1;
  }
  tables.cutToTop = static_cast<unsigned char>(0x80 - (cutBit << 1));
  return tables;
}();

static_assert([] {
  for (unsigned byte = 0; byte < 256; ++byte) {
    const unsigned column = byte >= 0x80 ? 0 : NIBBLES.columns[byte & 15];
    const unsigned bits = column & NIBBLES.rows[byte >> 4];
    const unsigned char expected = BYTE_CLASS[byte];
    if ((bits != 0) != (expected != 0)) return false;
    const bool cut = (((bits + NIBBLES.cutToTop) & 0xff) & 0x80) != 0;
    if (cut != ((expected & (SPACE | DELIMITER)) != 0)) return false;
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
    const __m256i bits = _mm256_and_si256(_mm256_shuffle_epi8(tableAvx2(NIBBLES.columns), bytes),
                                          _mm256_shuffle_epi8(tableAvx2(NIBBLES.rows), high));
    const __m256i cutOnTop =
        _mm256_add_epi8(bits, _mm256_set1_epi8(static_cast<char>(NIBBLES.cutToTop)));
    const __m256i consonant = _mm256_cmpeq_epi8(bits, _mm256_setzero_si256());
    const auto cutBits = static_cast<std::uint32_t>(_mm256_movemask_epi8(cutOnTop));
    const auto consonantBits = static_cast<std::uint32_t>(_mm256_movemask_epi8(consonant));
    masks.cut |= std::uint64_t{cutBits} << (32 * part);
    masks.consonant |= std::uint64_t{consonantBits} << (32 * part);
  }
  return masks;
}

// The whole scan for each: writeHits apart, where it keeps its registers to
// itself.  The AVX2 one also uses the bit instructions that came with AVX2
// (BMI1, BMI2 and LZCNT), which make the bit loops of the scan far shorter.
#define AVX2_LEVEL "avx2,bmi,bmi2,lzcnt"

[[gnu::noinline]] void writeHitsSse2(const char* text, const Hits& hits, std::size_t count,
                                     FieldBuffer& fields) {
  writeHits(text, hits, count, fields);
}

[[gnu::target(AVX2_LEVEL), gnu::noinline]] void writeHitsAvx2(const char* text, const Hits& hits,
                                                              std::size_t count,
                                                              FieldBuffer& fields) {
  writeHits(text, hits, count, fields);
}

[[maybe_unused]] int scanWithSse2(InputFile& input, FieldBuffer& fields) {
  return scanWithMasks<classifySse2, writeHitsSse2>(input, fields);
}

[[gnu::target(AVX2_LEVEL), gnu::flatten, maybe_unused]] int scanWithAvx2(InputFile& input,
                                                                         FieldBuffer& fields) {
  return scanWithMasks<classifyAvx2, writeHitsAvx2>(input, fields);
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
#ifndef CONSONANT_SCAN_MASKS
  return ScanChoice::WordLoop;
#elif defined(CONSONANT_SCAN_SSE2)
  return ScanChoice::Sse2;
#elif defined(CONSONANT_SCAN_AVX2)
  return ScanChoice::Avx2;
#else
  return hasAvx2() ? ScanChoice::Avx2 : ScanChoice::Sse2;
#endif
}

// The scan this build runs, its one entry.
int scanInput(InputFile& input, FieldBuffer& fields) {
#ifdef CONSONANT_SCAN_MASKS
  switch (chosenScan()) {
    case ScanChoice::Avx2:
      return scanWithAvx2(input, fields);
    case ScanChoice::Sse2:
      return scanWithSse2(input, fields);
    case ScanChoice::WordLoop:
      break;
  }
#endif
  return scanWordByWord(input, fields);
}

}  // namespace

int main() {
  StandardOutput out;
  FieldBuffer fields(out);
  InputFile input;  // the input, and the current word or token
  // Before the open, which may be given descriptor 1 when it is closed.
  struct stat outputStatus {};
  const bool outputKnown = ::fstat(STDOUT_FILENO, &outputStatus) == 0;
  const bool outputIsAFile = outputKnown && S_ISREG(outputStatus.st_mode);
  // Into a pipe or a terminal, a report of up to PIPE_BUF bytes goes out in
  // one write, which runs started side by side do not tear; a longer one in
  // writes of PIPE_BUF bytes at the most.
  if (outputKnown && (S_ISFIFO(outputStatus.st_mode) || ::isatty(STDOUT_FILENO) != 0)) {
    fields.writeInPiecesOf(PIPE_BUF);
  }
  switch (input.open(INPUT_NAME, outputIsAFile ? &outputStatus : nullptr)) {
    case InputFile::Opening::Failed:
      out.write("File can not open!\n");
      return 1;
    case InputFile::Opening::IsTheOutput:
      std::fprintf(stderr, "consonant_scan: %s: input file is also the output\n", INPUT_NAME);
      return 1;
    case InputFile::Opening::Opened:
      break;
  }
  const int error = scanInput(input, fields);
  fields.endLine();
  fields.flush();
  if (error == 0) return 0;
  std::fprintf(stderr, "consonant_scan: %s: %s\n", INPUT_NAME, std::strerror(error));
  return 1;
}
