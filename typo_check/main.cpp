// typo_check: points at the words of a text that look like typing errors.
//
// For each file named on the command line, in order, announces the file and
// prints every word (a run of non-whitespace bytes) that holds five or more
// characters in a row other than those of LOWER_VOWELS, followed by "#"; a
// file that cannot be opened gets an error line instead.  Every run ends with
// a two-line closing banner.  Characters are compared as byte values; no
// locale is consulted.
//
// One thread reads each file front to back with read(2) into one buffer.
// The word loop (ParseOneFile) reads a word at a time and asks isWordWrong
// about it; it is the portable scan and the reference for the fast one.  The
// fast scan, on x86-64, classifies the bytes 64 at a time into bit masks and
// finds the ends of the wrong words from the masks alone.
//
// Exit status: 0, unless standard output cannot be written; then 1.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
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

bool isSpace(char c) {
  return (BYTE_CLASS[static_cast<unsigned char>(c)] & SPACE) != 0;
}

// True when word holds five or more characters in a row none of which is
// one of LOWER_VOWELS: the run counter, a byte at a time, stopping at the
// fifth.  Reads nothing outside word; the empty word is not wrong.
bool isWordWrong(std::string_view word) {
  int run = 0;
  for (const char c : word) {
    run = (BYTE_CLASS[static_cast<unsigned char>(c)] & RESETS_RUN) != 0 ? 0 : run + 1;
    if (run > 4) return true;
  }
  return false;
}

// Standard output, written as it is handed over.  The reason of the first
// failed write is kept, so that the run can say why it failed and stop;
// after it nothing more is written.
class StandardOutput {
 public:
  explicit StandardOutput(int fd = STDOUT_FILENO) : fd_(fd) {}

  // A write that takes nothing would take nothing again: it fails as a
  // full device does.
  void write(std::string_view bytes) {
    while (!bytes.empty() && error_ == 0) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
      } else if (n == 0) {
        error_ = ENOSPC;
      } else if (errno != EINTR) {
        error_ = errno;
      }
    }
  }

  bool failed() const { return error_ != 0; }

  // False when any write has failed, after saying so on standard error.
  bool close() const {
    if (error_ == 0) return true;
    std::fprintf(stderr, "typo_check: write error: %s\n", std::strerror(error_));
    return false;
  }

 private:
  int fd_;
  int error_ = 0;
};

// The lines of the run, gathered so that a long report costs one write per
// block rather than one per line.  Without memory for the block, every
// piece goes straight through.
class LineBuffer {
 public:
  explicit LineBuffer(StandardOutput& out)
      : out_(out), lines_(static_cast<char*>(std::malloc(OUTPUT_SIZE))) {
    if (lines_ != nullptr) capacity_ = OUTPUT_SIZE;
  }

  // Writes word and "#\n" at to, before limit, as one fixed copy of 16 or
  // of 64 bytes, a few vector moves in place of a call to memcpy, when the
  // word is shorter than 62 bytes and there is room for the copy; the 64
  // bytes from the word's start must be readable, as the input buffer
  // promises for the words it holds.  Gives the end of the line, or nullptr
  // when it cannot be written so.
  static char* writeMarkedQuickly(char* to, const char* limit, std::string_view word) {
    if (word.size() >= 62 || limit - to < 64) return nullptr;
    if (word.size() <= 14) {
      std::memcpy(to, word.data(), 16);
    } else {
      std::memcpy(to, word.data(), 64);
    }
    std::memcpy(to + word.size(), "#\n", 2);
    return to + word.size() + 2;
  }

  // Adds word followed by "#\n".
  void writeMarked(std::string_view word) {
    if (char* end = writeMarkedQuickly(cursor(), limit(), word)) return commit(end);
    append(word);
    append("#\n");
  }

  // For a writer of many lines, which keeps the place it writes at to
  // itself: it writes from cursor() up to limit(), and hands the end of what
  // it wrote to commit() before anything else is written.
  char* cursor() const { return lines_.get() + used_; }
  const char* limit() const { return lines_.get() + capacity_; }
  void commit(const char* end) { used_ = static_cast<std::size_t>(end - lines_.get()); }

  void append(std::string_view bytes) {
    if (capacity_ - used_ < bytes.size()) {
      flush();
      if (bytes.size() > capacity_) return out_.write(bytes);  // a giant word goes straight through
    }
    std::memcpy(lines_.get() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
  }

  void flush() {
    out_.write(std::string_view(lines_.get(), used_));
    used_ = 0;
  }

  bool failed() const { return out_.failed(); }

 private:
  StandardOutput& out_;
  // From malloc, which says no by a null pointer: under memory pressure
  // even a nothrow new can end the run, for want of memory to throw with.
  struct Free {
    void operator()(char* p) const { std::free(p); }
  };
  std::unique_ptr<char, Free> lines_;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
};

// An input read front to back with read(2) into one buffer.  Each refill
// drops what the scan no longer needs, moves the rest (the word still open)
// to the front, and reads the next block after it.  The lines found so far
// are written out before every read, which may wait for input, so that a
// reader of the output sees them first; once writing has failed, nothing
// more is read.
//
// The buffer is mapped memory: a giant word makes it grow by about a quarter
// at a time with mremap, which moves pages rather than copying them, so that
// a word fits in about 1.25 times its size of address space; a large buffer
// asks for huge pages, which fault in far faster.
//
// The bytes from data() to PADDING bytes past the end of the data are always
// readable (of no given content), so that the scan may classify a whole
// 64-byte block at the end of the data and a word may be copied out as a
// fixed block of 64 bytes.
class InputBuffer {
 public:
  static constexpr std::size_t PADDING = 64;

  InputBuffer(int fd, std::size_t readSize, LineBuffer& lines)
      : fd_(fd), readSize_(readSize), lines_(lines) {
    if (!reserve(2 * readSize_)) fail(ENOMEM);
  }
  ~InputBuffer() {
    if (storage_ != nullptr) ::munmap(storage_, mapped_);
  }
  InputBuffer(const InputBuffer&) = delete;
  InputBuffer& operator=(const InputBuffer&) = delete;

  const char* data() const { return storage_ + lead_; }
  std::size_t size() const { return size_; }

  // Drops the bytes before keep, moves the rest to the front and reads more
  // after them.  False at the end of the input, on a read error and once the
  // output has failed; error() then tells the error, if any.  A word too
  // long for the memory left is an error (ENOMEM).
  bool refill(std::size_t keep) {
    lines_.flush();
    // The kept bytes go where the next read lands on the start of a page,
    // which the kernel copies to far faster than to an odd address; but a
    // giant word that is still open stays where it stands.
    const std::size_t kept = size_ - keep;
    if (keep != 0 || kept < readSize_) {
      const std::size_t lead = (READ_ALIGNMENT - kept % READ_ALIGNMENT) % READ_ALIGNMENT;
      if (kept != 0 && lead != lead_ + keep) {
        std::memmove(storage_ + lead, storage_ + lead_ + keep, kept);
      }
      lead_ = lead;
    }
    size_ = kept;
    if (atEnd_ || lines_.failed()) return false;
    if (capacity() - size_ < readSize_) {
      if (!reserve(std::max(size_ + readSize_, capacity() + capacity() / 4))) return fail(ENOMEM);
    } else if (size_ + readSize_ <= 2 * readSize_ && capacity() > 4 * readSize_) {
      (void)reserve(2 * readSize_);  // a giant word is over: give its memory back
    }
    ssize_t got = 0;
    do {
      got = ::read(fd_, storage_ + lead_ + size_, readSize_);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return fail(got < 0 ? errno : 0);
    size_ += static_cast<std::size_t>(got);
    return true;
  }

  // The error that ended the input, or 0.
  int error() const { return error_; }

 private:
  static constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;
  static constexpr std::size_t HUGE_PAGES_FROM = 4 * HUGE_PAGE;

  static constexpr std::size_t READ_ALIGNMENT = 4096;

  // What the data may take up, wherever it starts.
  std::size_t capacity() const { return mapped_ - READ_ALIGNMENT - PADDING; }

  bool fail(int error) {
    error_ = error;
    atEnd_ = true;
    return false;
  }

  // Sets the capacity, keeping the data; false, with the buffer as it was,
  // when memory is short.  A large buffer moves, pages and all, to a place
  // on a huge-page boundary, where the kernel can back it with huge pages,
  // and grows there while it can; when the address space left has no room
  // for that, it moves wherever mremap puts it.
  [[nodiscard]] bool reserve(std::size_t capacity) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::size_t mapped = (capacity + READ_ALIGNMENT + PADDING + page - 1) / page * page;
    const bool huge = mapped >= HUGE_PAGES_FROM;
    if (huge)
      mapped = (mapped + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;  // no part-filled huge page
    const bool onHugePages = reinterpret_cast<std::uintptr_t>(storage_) % HUGE_PAGE == 0;
    void* memory = MAP_FAILED;
    if (storage_ != nullptr && (onHugePages || !huge))
      memory = ::mremap(storage_, mapped_, mapped, 0);
    if (memory == MAP_FAILED && huge) memory = moveToHugePages(mapped);
    if (memory == MAP_FAILED) {
      memory = storage_ == nullptr ? ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE,
                                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                   : ::mremap(storage_, mapped_, mapped, MREMAP_MAYMOVE);
    }
    if (memory == MAP_FAILED) return false;
    if (mapped >= HUGE_PAGES_FROM) (void)::madvise(memory, mapped, MADV_HUGEPAGE);
    storage_ = static_cast<char*>(memory);
    mapped_ = mapped;
    return true;
  }

  // A mapping of size bytes that starts on a huge-page boundary and holds
  // the buffer's pages, moved there: a place is reserved, and the buffer
  // moves into it, growing on the way.  MAP_FAILED when there is no room.
  void* moveToHugePages(std::size_t size) {
    const std::size_t span = size + HUGE_PAGE;
    void* area =
        ::mmap(nullptr, span, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (area == MAP_FAILED) return MAP_FAILED;
    char* const start = static_cast<char*>(area);
    char* const aligned =
        start + (HUGE_PAGE - reinterpret_cast<std::uintptr_t>(start) % HUGE_PAGE) % HUGE_PAGE;
    void* moved = storage_ == nullptr
                      ? ::mmap(aligned, size, PROT_READ | PROT_WRITE,
                               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0)
                      : ::mremap(storage_, mapped_, size, MREMAP_MAYMOVE | MREMAP_FIXED, aligned);
    if (moved == MAP_FAILED) {
      ::munmap(start, span);
      return MAP_FAILED;
    }
    if (aligned != start) ::munmap(start, static_cast<std::size_t>(aligned - start));
    ::munmap(aligned + size, static_cast<std::size_t>(start + span - (aligned + size)));
    return moved;
  }

  int fd_;
  std::size_t readSize_;
  LineBuffer& lines_;
  char* storage_ = nullptr;
  std::size_t mapped_ = 0;
  std::size_t lead_ = 0;  // the data starts here
  std::size_t size_ = 0;
  bool atEnd_ = false;
  int error_ = 0;
};

// One file of the run, open for its scan.
class InputFile {
 public:
  enum class Opening { Opened, Failed, IsTheOutput };

  explicit InputFile(std::size_t readSize = READ_SIZE) : readSize_(readSize) {}
  ~InputFile() { close(); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens path for reading.  A name that opens but cannot be read as a file
  // (a directory) fails here, and so does the very file that output, the
  // status of standard output when it is a regular file, names: scanning it
  // would read the report back in and grow it until the disk is full.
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
  }

  int fd() const { return fd_; }
  std::size_t readSize() const { return readSize_; }

 private:
  std::size_t readSize_;
  int fd_ = -1;
};

// Sets word to the next word of input: skips whitespace, then takes every
// byte up to the next whitespace or the end of the input.  at is where the
// reading goes on.  False when no word can be read: at the end of the
// input, or after a read error, which drops the word that it cut short.
bool readWord(InputBuffer& input, std::size_t& at, std::string_view& word) {
  while (at == input.size() || isSpace(input.data()[at])) {
    if (at < input.size()) {
      ++at;
    } else if (input.refill(at)) {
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
    const bool more = input.refill(at);  // keeps the word
    end -= at;
    at = 0;
    if (!more) {
      if (input.error() != 0) return false;
      break;  // the last word of an input that does not end in whitespace
    }
  }
  word = std::string_view(input.data() + at, end - at);
  at = end;
  return true;
}

// Writes every wrong word of file, from its current position to its end, in
// file order, each followed by "#": the word loop, one word at a time.
// Gives the error that ended the scan (of a read, or ENOMEM), or 0.  Every
// build has it, as the reference that the tests and fuzz targets hold the
// fast scan to.
[[maybe_unused]] int ParseOneFile(InputFile& file, LineBuffer& lines) {
  InputBuffer input(file.fd(), file.readSize(), lines);
  std::size_t at = 0;
  for (std::string_view word; readWord(input, at, word);) {
    if (isWordWrong(word)) lines.writeMarked(word);
  }
  lines.flush();
  return input.error();
}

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
// mask.  Each file is scanned in chunks: a first pass classifies every block
// without a branch on the text and keeps the blocks where a wrong word ends;
// a second pass writes those words out.

// Bit i of each mask tells about byte i of a 64-byte block.
struct Masks {
  std::uint64_t space;    // whitespace: ends a word
  std::uint64_t counted;  // neither whitespace nor one of LOWER_VOWELS: extends a run
};

using Classifier = Masks (*)(const char*);

// What one block passes to the next.
struct RunCarry {
  std::uint64_t space = ~std::uint64_t{0};  // the input starts after whitespace
  std::uint64_t counted = 0;
  std::uint64_t wrong = 0;  // 1 when the word open at the edge holds a run of five
};

// Where the wrong words that end in one block end, and where words start.
struct WordEnds {
  std::uint64_t ends;    // the whitespace just after each wrong word
  std::uint64_t starts;  // the first byte of each word
};

inline WordEnds findWordEnds(const Masks& masks, RunCarry& carry) {
  const std::uint64_t c = masks.counted;
  const std::uint64_t p = carry.counted;
  const std::uint64_t runEnds =
      c & (c << 1 | p >> 63) & (c << 2 | p >> 62) & (c << 3 | p >> 61) & (c << 4 | p >> 60);
  std::uint64_t sum = 0;
  const bool over = __builtin_add_overflow(~masks.space, runEnds, &sum);
  const bool overAgain = __builtin_add_overflow(sum, carry.wrong, &sum);
  const WordEnds found{masks.space & sum, ~masks.space & (masks.space << 1 | carry.space >> 63)};
  carry = RunCarry{masks.space, c, std::uint64_t{over || overAgain}};
  return found;
}

// The masks of a last block that holds only valid bytes of the input: past
// them, the end of the input ends the word open there, but a read error
// ends nothing, so that the word it cut short is never reported.
inline Masks lastBlock(Masks masks, std::size_t valid, bool endOfInput) {
  const std::uint64_t inside = (std::uint64_t{1} << valid) - 1;  // valid < 64
  masks.space = (masks.space & inside) | (endOfInput ? ~inside : 0);
  masks.counted &= inside;
  return masks;
}

// Where the last word that starts in the block at at begins, by the block's
// starts; before when none starts there.
inline std::size_t lastStart(std::uint64_t starts, std::size_t at, std::size_t before) {
  return starts != 0 ? at + 63 - static_cast<std::size_t>(std::countl_zero(starts)) : before;
}

constexpr std::size_t CHUNK_BLOCKS = 512;  // 32 KiB of input a chunk

// A block in which wrong words end, with the start of the word open at its
// beginning.
struct Hit {
  std::size_t at;
  WordEnds words;
  std::size_t openWordStart;
};

// Writes the wrong words that end in the hits, from the input at text.  The
// place it writes at stays in a register, where the copies cannot touch it.
[[gnu::always_inline]] inline void writeHits(const char* text, const Hit* hits, std::size_t count,
                                             LineBuffer& lines) {
  char* to = lines.cursor();
  const char* limit = lines.limit();
  for (const Hit* hit = hits; hit != hits + count; ++hit) {
    const std::size_t at = hit->at;
    const std::uint64_t starts = hit->words.starts;
    const std::size_t openWordStart = hit->openWordStart;
    for (std::uint64_t ends = hit->words.ends; ends != 0; ends &= ends - 1) {
      const auto end = static_cast<std::size_t>(std::countr_zero(ends));
      // The bits up to the lowest end hold the start of its word, unless it
      // started before the block.
      const std::uint64_t startsBefore = starts & (ends ^ (ends - 1));
      const std::size_t start = lastStart(startsBefore, at, openWordStart);
      const std::string_view word(text + start, at + end - start);
      if (char* const lineEnd = LineBuffer::writeMarkedQuickly(to, limit, word)) {
        to = lineEnd;
        continue;
      }
      lines.commit(to);
      lines.writeMarked(word);
      to = lines.cursor();
      limit = lines.limit();
    }
  }
  lines.commit(to);
}

using HitWriter = void (*)(const char*, const Hit*, std::size_t, LineBuffer&);

// The same scan as ParseOneFile, deciding by the masks that classifyBlock
// gives, with writeHitsWith (writeHits, compiled for the same instruction
// set) writing what it finds.
template <Classifier classifyBlock, HitWriter writeHitsWith>
int scanWithMasks(InputFile& file, LineBuffer& lines) {
  InputBuffer input(file.fd(), file.readSize(), lines);
  if (input.error() != 0) {  // no buffer to scan in
    lines.flush();
    return input.error();
  }
  RunCarry carry;
  std::size_t wordStart = 0;  // where the last word that started begins
  std::size_t at = 0;         // the next block to classify
  std::uint64_t written = 0;  // the ends in the block at `at` that are written out already
  // Not on the stack, whose growth a tight address-space limit can refuse.
  static std::array<Hit, CHUNK_BLOCKS> hits;
  const auto classifyUpTo = [&](std::size_t to) {
    std::size_t found = 0;
    for (; at < to; at += 64) {
      WordEnds words = findWordEnds(classifyBlock(input.data() + at), carry);
      words.ends &= ~written;
      written = 0;
      hits[found] = Hit{at, words, wordStart};
      found += words.ends != 0 ? 1 : 0;
      wordStart = lastStart(words.starts, at, wordStart);
    }
    return found;
  };
  // The wrong words that end in the bytes after the last whole block: before
  // a read, which may wait, they are written out (and the block is
  // classified again once it is whole), and at the end of the input so are
  // the words that it ends.
  const auto writeLastBlock = [&](bool endOfInput) {
    RunCarry after = carry;
    const Masks masks = lastBlock(classifyBlock(input.data() + at), input.size() - at, endOfInput);
    Hit hit{at, findWordEnds(masks, after), wordStart};
    hit.words.ends &= ~written;
    written |= hit.words.ends;
    writeHitsWith(input.data(), &hit, 1, lines);
  };
  for (;;) {
    const std::size_t whole = at + (input.size() - at) / 64 * 64;
    while (at < whole) {
      const std::size_t found = classifyUpTo(std::min(whole, at + 64 * CHUNK_BLOCKS));
      writeHitsWith(input.data(), hits.data(), found, lines);
    }
    if (at != input.size()) writeLastBlock(false);
    const std::size_t keep = (carry.space >> 63) != 0 ? at : wordStart;
    const bool more = input.refill(keep);
    at -= keep;
    wordStart -= keep;  // meaningful only while its word is open
    if (!more) break;
  }
  writeLastBlock(input.error() == 0);
  lines.flush();
  return input.error();
}

// ---------------------------------------------------------------------------
// The classifications of a 64-byte block, one for each instruction set.  Each
// gives the masks that BYTE_CLASS gives for every byte.

#ifdef TYPO_CHECK_MASKS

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
// for a rectangle of the byte table: 1 tab to carriage return, 2 space,
// 4 , and ., 8 a e i o, 16 u.
constexpr std::array<unsigned char, 16> CLASS_LO = {2, 8, 0, 0, 0, 24, 0, 0,
                                                    0, 9, 1, 1, 5, 1,  4, 8};
constexpr std::array<unsigned char, 16> CLASS_HI = {1, 0, 6, 0, 0, 0, 8, 16,
                                                    0, 0, 0, 0, 0, 0, 0, 0};
constexpr unsigned char SPACE_BITS = 1 | 2;

static_assert([] {
  for (unsigned byte = 0; byte < 256; ++byte) {
    const unsigned bits = CLASS_LO[byte & 15] & CLASS_HI[byte >> 4];
    const unsigned char expected = BYTE_CLASS[byte];
    if (((bits & SPACE_BITS) != 0) != ((expected & SPACE) != 0)) return false;
    if ((bits == 0) != (expected == 0)) return false;
  }
  return true;
}());

[[gnu::target("avx2")]] inline __m256i tableAvx2(const std::array<unsigned char, 16>& table) {
  return _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data())));  // NOLINT
}

[[gnu::target("avx2")]] inline Masks classifyAvx2(const char* block) {
  const __m256i nibble = _mm256_set1_epi8(0x0f);
  const __m256i zero = _mm256_setzero_si256();
  Masks masks{0, 0};
  for (unsigned part = 0; part < 2; ++part) {
    const __m256i bytes =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32 * part));  // NOLINT
    const __m256i low = _mm256_and_si256(bytes, nibble);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble);
    const __m256i bits = _mm256_and_si256(_mm256_shuffle_epi8(tableAvx2(CLASS_LO), low),
                                          _mm256_shuffle_epi8(tableAvx2(CLASS_HI), high));
    const __m256i notSpace =
        _mm256_cmpeq_epi8(_mm256_and_si256(bits, _mm256_set1_epi8(SPACE_BITS)), zero);
    const auto spaceBits = ~static_cast<std::uint32_t>(_mm256_movemask_epi8(notSpace));
    const auto countedBits =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bits, zero)));
    masks.space |= std::uint64_t{spaceBits} << (32 * part);
    masks.counted |= std::uint64_t{countedBits} << (32 * part);
  }
  return masks;
}

// The whole scan for each: writeHits apart, where it keeps its registers to
// itself.  The AVX2 one also uses the bit instructions that came with AVX2
// (BMI1, BMI2 and LZCNT), which make the bit loops of the scan far shorter.
#define AVX2_LEVEL "avx2,bmi,bmi2,lzcnt"

[[gnu::noinline]] void writeHitsSse2(const char* text, const Hit* hits, std::size_t count,
                                     LineBuffer& lines) {
  writeHits(text, hits, count, lines);
}

[[gnu::target(AVX2_LEVEL), gnu::noinline]] void writeHitsAvx2(const char* text, const Hit* hits,
                                                              std::size_t count,
                                                              LineBuffer& lines) {
  writeHits(text, hits, count, lines);
}

[[maybe_unused]] int scanWithSse2(InputFile& file, LineBuffer& lines) {
  return scanWithMasks<classifySse2, writeHitsSse2>(file, lines);
}

[[gnu::target(AVX2_LEVEL), gnu::flatten, maybe_unused]] int scanWithAvx2(InputFile& file,
                                                                         LineBuffer& lines) {
  return scanWithMasks<classifyAvx2, writeHitsAvx2>(file, lines);
}

// Whether the processor has AVX2 and its bit instructions; LZCNT is told by
// the extended processor info, bit 5 of ECX.
[[maybe_unused]] bool hasAvx2() {
  static const bool has = [] {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    const bool lzcnt =
        __get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx) != 0 && (ecx & (1U << 5)) != 0;
    return lzcnt && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2");
  }();
  return has;
}
#endif

// The scan this build runs: the word loop in the portable build and off
// x86-64, the masks with the instruction set that the build names, or else
// AVX2 where the processor has it and SSE2 where not.
int scanFile(InputFile& file, LineBuffer& lines) {
#ifndef TYPO_CHECK_MASKS
  return ParseOneFile(file, lines);
#elif defined(TYPO_CHECK_SSE2)
  return scanWithSse2(file, lines);
#elif defined(TYPO_CHECK_AVX2)
  return scanWithAvx2(file, lines);
#else
  return hasAvx2() ? scanWithAvx2(file, lines) : scanWithSse2(file, lines);
#endif
}

}  // namespace

int main(int argc, char* argv[]) {
  StandardOutput out;
  LineBuffer lines(out);
  struct stat outputStatus {};
  const bool outputIsAFile =
      ::fstat(STDOUT_FILENO, &outputStatus) == 0 && S_ISREG(outputStatus.st_mode);
  InputFile file;
  if (argc <= 1) lines.append("You must enter name and address of file\n");
  for (int i = 1; i < argc && !out.failed(); ++i) {
    const std::string_view name = argv[i];
    switch (file.open(argv[i], outputIsAFile ? &outputStatus : nullptr)) {
      case InputFile::Opening::Failed:
        lines.append("error opening file ");
        lines.append(name);
        lines.append("\n");
        lines.flush();
        continue;
      case InputFile::Opening::IsTheOutput:
        lines.flush();
        std::fprintf(stderr, "typo_check: %s: input file is also the output\n", argv[i]);
        continue;
      case InputFile::Opening::Opened:
        break;
    }
    lines.append("success on opening file ");
    lines.append(name);
    lines.append(". searching...\n");
    const int error = scanFile(file, lines);  // writes the announcement before it reads
    if (error != 0) {
      // The words before the failure have been reported; the run goes on.
      std::fprintf(stderr, "typo_check: %s: %s\n", argv[i], std::strerror(error));
    }
    file.close();
  }
  if (!out.failed()) lines.append("End of typo check program\nOrlisk, DZ, MPB ;)) \n");
  lines.flush();
  return out.close() ? 0 : 1;
}
