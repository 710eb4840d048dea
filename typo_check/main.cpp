// typo_check: points at the words of a text that look like typing errors.
//
// For each file named on the command line, in order, announces the file and
// prints every word (a run of non-whitespace bytes) that holds five or more
// characters in a row other than those of LOWER_VOWELS, followed by "#"; a
// file that cannot be opened gets an error line instead.  Every run ends with
// a two-line closing banner.  Characters are compared as byte values; no
// locale is consulted.
//
// One thread reads each file front to back with read(2), a block at a time,
// into one buffer; the word still open at the end of a block is carried into
// the next.  The fast path classifies the bytes 64 at a time into bit masks
// and passes over every stretch in which no five counted bytes stand in a
// row, since no word there can be wrong; each word around such a run is
// picked out and judged by isWordWrong, which decides.
//
// Exit status: 0, unless standard output cannot be written; then 1.

#include <fcntl.h>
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
#include <new>
#include <string>
#include <string_view>

#if defined(__SSE2__) && !defined(TYPO_CHECK_SCALAR_SCAN)
#include <immintrin.h>
#define TYPO_CHECK_SSE2 1
#endif

namespace {

// The characters that end a run; every other byte extends it.
constexpr std::string_view LOWER_VOWELS = "aeiou.,";
constexpr std::size_t READ_SIZE = 256 * 1024;    // one read(2) of the input
constexpr std::size_t OUTPUT_SIZE = 256 * 1024;  // report lines gathered for one write(2)

// What a byte is, looked up once per byte by the portable classification.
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

// Bit i of each mask tells about byte i of a 64-byte block.
struct Masks {
  std::uint64_t space;    // whitespace: ends a word
  std::uint64_t counted;  // neither whitespace nor one of LOWER_VOWELS: extends a run
};

// The portable classification, one byte at a time.
[[maybe_unused]] Masks classifyBytewise(const char* block) {
  Masks masks{0, 0};
  for (unsigned i = 0; i < 64; ++i) {
    const unsigned char byteClass = BYTE_CLASS[static_cast<unsigned char>(block[i])];
    masks.space |= std::uint64_t{(byteClass & SPACE) != 0} << i;
    masks.counted |= std::uint64_t{byteClass == 0} << i;
  }
  return masks;
}

#ifdef TYPO_CHECK_SSE2
// The same with SSE2, present on every x86-64 processor: 16 bytes a step.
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

// With AVX2, where the processor has it: 32 bytes a step, each byte
// classified by two table lookups on its nibbles.  A byte's bits are
// LO[byte & 15] & HI[byte >> 4]; every bit stands for a rectangle of the byte
// table: 1 tab to carriage return, 2 space, 4 , and ., 8 a e i o, 16 u.
constexpr std::array<unsigned char, 16> CLASS_LO = {2, 8, 0, 0, 0, 24, 0, 0,
                                                    0, 9, 1, 1, 5, 1,  4, 8};
constexpr std::array<unsigned char, 16> CLASS_HI = {1, 0, 6, 0, 0, 0, 8, 16,
                                                    0, 0, 0, 0, 0, 0, 0, 0};
constexpr unsigned char SPACE_BITS = 1 | 2;

// The tables say of every byte what BYTE_CLASS says.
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

[[gnu::target("avx2")]] Masks classifyAvx2(const char* block) {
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
#endif

[[gnu::always_inline]] inline Masks classify(const char* block) {
#ifdef TYPO_CHECK_SSE2
  return classifySse2(block);
#else
  return classifyBytewise(block);
#endif
}

// The searches and the scan below take the classification to use, so that
// the scan can be compiled once for each instruction set.
using Classifier = Masks (*)(const char*);

// Within [from, limit), the first whitespace byte, or limit.  May read up
// to 63 bytes past limit.
template <Classifier classifyBlock = classify>
std::size_t findSpace(const char* text, std::size_t from, std::size_t limit) {
  for (std::size_t i = from; i < limit; i += 64) {
    const std::uint64_t space = classifyBlock(text + i).space;
    if (space != 0) return std::min(limit, i + static_cast<std::size_t>(std::countr_zero(space)));
  }
  return limit;
}

// Within [from, to), the last whitespace byte; to when there is none.
// May read up to 63 bytes past to.
template <Classifier classifyBlock = classify>
std::size_t findLastSpace(const char* text, std::size_t from, std::size_t to) {
  for (std::size_t end = to; end > from;) {
    const std::size_t start = end >= 64 ? end - 64 : 0;
    std::uint64_t space = classifyBlock(text + start).space;
    if (end - start < 64) space &= (std::uint64_t{1} << (end - start)) - 1;
    if (space != 0) {
      const std::size_t found = start + 63 - static_cast<std::size_t>(std::countl_zero(space));
      return found >= from ? found : to;
    }
    end = start;
  }
  return to;
}

// Standard output, written as it is handed over.  The reason of the first
// failed write is kept, so that the run can say why it failed and stop;
// after it nothing more is written.
class StandardOutput {
 public:
  explicit StandardOutput(int fd = STDOUT_FILENO) : fd_(fd) {}

  void write(std::string_view bytes) {
    while (!bytes.empty() && error_ == 0) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n >= 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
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

// The report lines of a scan, gathered so that a long report costs one
// write per block rather than one per line.
class LineBuffer {
 public:
  explicit LineBuffer(StandardOutput& out) : out_(out), lines_(new char[OUTPUT_SIZE]) {}

  // Adds word followed by "#\n".  A word shorter than 62 bytes is copied as
  // one fixed block of 64 bytes, a few vector moves in place of a call to
  // memcpy, so the 64 bytes from the word's start must be readable, as they
  // are in the reader's buffer.
  void writeMarked(std::string_view word) {
    if (word.size() < 62 && OUTPUT_SIZE - used_ >= 64) {
      char* to = lines_.get() + used_;
      std::memcpy(to, word.data(), 64);
      std::memcpy(to + word.size(), "#\n", 2);
      used_ += word.size() + 2;
      return;
    }
    writeMarkedSlowly(word);
  }

  void flush() {
    out_.write(std::string_view(lines_.get(), used_));
    used_ = 0;
  }

 private:
  [[gnu::noinline]] void writeMarkedSlowly(std::string_view word) {
    if (OUTPUT_SIZE - used_ < word.size() + 2) {
      flush();
      if (word.size() + 2 > OUTPUT_SIZE) {  // a giant word goes straight through
        out_.write(word);
        out_.write("#\n");
        return;
      }
    }
    std::memcpy(lines_.get() + used_, word.data(), word.size());
    std::memcpy(lines_.get() + used_ + word.size(), "#\n", 2);
    used_ += word.size() + 2;
  }

  StandardOutput& out_;
  std::unique_ptr<char[]> lines_;
  std::size_t used_ = 0;
};

// An input read front to back with read(2), a block at a time, into one
// buffer, and handed out as runs of whole words.  The word still open at the
// end of the data is moved to the front of the buffer before the next read;
// a word longer than the buffer makes it grow, with realloc, which moves a
// large buffer's pages rather than copying them, so that a giant word costs
// about its own size.  Whitespace stands on either side of the data, so that
// the 64-byte classification may overrun either end.
class WordReader {
 public:
  WordReader(int fd, std::size_t readSize) : fd_(fd), readSize_(readSize) {
    if (!reserve(2 * readSize_)) throw std::bad_alloc();
  }

  // Sets words to the next run of whole words: it ends just after a
  // whitespace byte, or with the input, and the byte before it is
  // whitespace.  False at the end of the input and on a read error, after
  // which error() tells why; a word cut short by a read error is not handed
  // out.
  bool nextWords(std::string_view& words) {
    begin_ = complete_;
    for (;;) {
      const std::size_t lastSpace = findLastSpace(text(), searched_, end_);
      searched_ = end_;
      if (lastSpace != end_) {
        complete_ = lastSpace + 1;
        break;
      }
      if (!readMore()) {
        if (error_ != 0 || begin_ == end_) return false;
        complete_ = end_;  // the last word of an input that does not end in whitespace
        break;
      }
    }
    words = std::string_view(text() + begin_, complete_ - begin_);
    return true;
  }

  int error() const { return error_; }

 private:
  static constexpr std::size_t PADDING = 64;

  struct Free {
    void operator()(char* p) const { std::free(p); }
  };

  char* text() const { return storage_.get() + PADDING; }

  // Sets the capacity, keeping the data that fits; false, with the buffer
  // as it was, when memory is short.
  [[nodiscard]] bool reserve(std::size_t capacity) {
    void* resized = std::realloc(storage_.get(), capacity + 2 * PADDING);
    if (resized == nullptr) return false;
    (void)storage_.release();
    storage_.reset(static_cast<char*>(resized));
    capacity_ = capacity;
    std::memset(storage_.get(), ' ', PADDING);
    return true;
  }

  // Reads the next block after the word still open; false at the end of
  // the input or on error.  A word too long for the memory left is a read
  // error (ENOMEM).
  bool readMore() {
    if (atEnd_) return false;
    const std::size_t open = end_ - begin_;
    if (begin_ != 0) std::memmove(text(), text() + begin_, open);
    begin_ = complete_ = 0;
    searched_ = end_ = open;                   // the open word holds no whitespace
    std::memset(text() + end_, ' ', PADDING);  // in case the input ends here
    if (capacity_ - open < readSize_) {
      if (!reserve(std::max(2 * capacity_, open + readSize_))) {
        error_ = ENOMEM;
        atEnd_ = true;
        return false;
      }
    } else if (capacity_ > 2 * readSize_ && open <= readSize_) {
      (void)reserve(2 * readSize_);  // a giant word is over: give its memory back
    }
    ssize_t got = 0;
    do {
      got = ::read(fd_, text() + end_, readSize_);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
      error_ = got < 0 ? errno : 0;
      atEnd_ = true;
      return false;
    }
    end_ += static_cast<std::size_t>(got);
    std::memset(text() + end_, ' ', PADDING);  // the end of the input ends a word
    return true;
  }

  int fd_;
  std::size_t readSize_;
  std::unique_ptr<char, Free> storage_;
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;     // the data not yet handed out: text()[begin_, end_)
  std::size_t complete_ = 0;  // the whole words handed out end here
  std::size_t end_ = 0;
  std::size_t searched_ = 0;  // [begin_, searched_) holds no whitespace
  bool atEnd_ = false;
  int error_ = 0;
};

// Bit k is set where bits k-4 to k of mask are all set: where a run of five
// ends, if mask marks the counted bytes of a 64-byte block.
constexpr std::uint64_t fiveInARow(std::uint64_t mask) {
  return mask & mask << 1 & mask << 2 & mask << 3 & mask << 4;
}

// Writes each wrong word of words, a run of whole words in the reader's
// buffer, followed by "#".  Only a word in which the masks show five counted
// bytes in a row is picked out; isWordWrong judges it.
template <Classifier classifyBlock>
void reportWrongWordsWith(std::string_view words, LineBuffer& lines) {
  const char* text = words.data();
  const std::size_t size = words.size();
  for (std::size_t i = 0; i < size;) {
    // Classify bytes i-4 to i+59 (bit b for byte i-4+b), so that bit k of
    // runEnds says that bytes i+k-4 to i+k are all counted: a run of five
    // ends at byte i+k.  The byte before the words is whitespace, so no run
    // reaches in from before them.
    const Masks masks = classifyBlock(text + i - 4);
    std::uint64_t runEnds = fiveInARow(masks.counted) >> 4;
    if (size - i < 60) runEnds &= (std::uint64_t{1} << (size - i)) - 1;
    std::size_t next = i + 60;
    while (runEnds != 0) {
      // The word around the run: its ends are mostly in the same block.
      const auto hitBit = static_cast<unsigned>(std::countr_zero(runEnds)) + 4;
      const std::size_t hit = i - 4 + hitBit;
      const std::uint64_t spaceBefore = masks.space & ((std::uint64_t{1} << hitBit) - 1);
      const std::uint64_t spaceAfter = masks.space >> hitBit;
      std::size_t start = 0;
      if (spaceBefore != 0) {
        start = i - 4 + 64 - static_cast<std::size_t>(std::countl_zero(spaceBefore));
      } else if (const std::size_t lastSpace = findLastSpace<classifyBlock>(text, 0, i - 4);
                 lastSpace != i - 4) {
        start = lastSpace + 1;
      }
      const std::size_t end =
          spaceAfter != 0
              ? std::min(size, hit + static_cast<std::size_t>(std::countr_zero(spaceAfter)))
              : findSpace<classifyBlock>(text, i + 60, size);
      const std::string_view word(text + start, end - start);
      if (isWordWrong(word)) lines.writeMarked(word);
      if (end >= i + 60) {  // the word runs past this block: go on after it
        next = end;
        break;
      }
      runEnds &= ~std::uint64_t{0} << (end - i);  // the other runs of this word
    }
    i = next;
  }
}

#ifdef TYPO_CHECK_SSE2
[[gnu::target("avx2"), gnu::flatten]] void reportWrongWordsAvx2(std::string_view words,
                                                                LineBuffer& lines) {
  reportWrongWordsWith<classifyAvx2>(words, lines);
}
#endif

// Scans with AVX2 where the processor has it, else with the build's default.
void reportWrongWords(std::string_view words, LineBuffer& lines) {
#ifdef TYPO_CHECK_SSE2
  static const bool hasAvx2 = __builtin_cpu_supports("avx2");
  if (hasAvx2) return reportWrongWordsAvx2(words, lines);
#endif
  reportWrongWordsWith<classify>(words, lines);
}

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
    error_ = 0;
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
  int error() const { return error_; }
  void setError(int error) { error_ = error; }

 private:
  std::size_t readSize_;
  int fd_ = -1;
  int error_ = 0;
};

// Writes every wrong word of file, from its current position to its end, in
// file order, each followed by "#".  The lines found are written out before
// every read, which may wait for input, so that a reader of the output sees
// them first.  A read error that ends the scan is left in file.error().
void ParseOneFile(InputFile& file, StandardOutput& out) {
  try {
    WordReader reader(file.fd(), file.readSize());
    LineBuffer lines(out);
    std::string_view words;
    while (!out.failed() && reader.nextWords(words)) {
      reportWrongWords(words, lines);
      lines.flush();
    }
    file.setError(reader.error());
  } catch (const std::bad_alloc&) {
    file.setError(ENOMEM);
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  StandardOutput out;
  struct stat outputStatus {};
  const bool outputIsAFile =
      ::fstat(STDOUT_FILENO, &outputStatus) == 0 && S_ISREG(outputStatus.st_mode);
  InputFile file;
  if (argc <= 1) out.write("You must enter name and address of file\n");
  for (int i = 1; i < argc && !out.failed(); ++i) {
    const std::string_view name = argv[i];
    switch (file.open(argv[i], outputIsAFile ? &outputStatus : nullptr)) {
      case InputFile::Opening::Failed:
        out.write(std::string("error opening file ").append(name).append("\n"));
        continue;
      case InputFile::Opening::IsTheOutput:
        std::fprintf(stderr, "typo_check: %s: input file is also the output\n", argv[i]);
        continue;
      case InputFile::Opening::Opened:
        break;
    }
    out.write(std::string("success on opening file ").append(name).append(". searching...\n"));
    ParseOneFile(file, out);
    if (file.error() != 0) {
      // The words before the failure have been reported; the run goes on.
      std::fprintf(stderr, "typo_check: %s: %s\n", argv[i], std::strerror(file.error()));
    }
    file.close();
  }
  if (!out.failed()) out.write("End of typo check program\nOrlisk, DZ, MPB ;)) \n");
  return out.close() ? 0 : 1;
}
