// typo_check: points at the words of a text that look like typing errors.
//
// For each file named on the command line, in order, announces the file and
// prints every word (a run of non-whitespace bytes) that holds five or more
// characters in a row other than those of LOWER_VOWELS, followed by "#"; a
// file that cannot be opened or read gets an error line instead.  Every run
// ends with a two-line closing banner.  Characters are compared as byte
// values; no locale is consulted.
//
// A regular file is read in chunks of 256 KiB with pread(2), each scanned by
// whichever of up to four threads is free and reported in file order; a pipe
// is read as a stream.  The scan classifies the bytes 64 at a time into bit
// masks; a word can only be wrong where the mask of counted bytes holds five
// set bits in a row, so most words are never looked at one by one.  Only the
// words around such runs are picked out and tested with isWordWrong, which
// works on the same masks.
//
// Exit status: 0, unless standard output cannot be written; then 1.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__SSE2__) && !defined(TYPO_CHECK_SCALAR_SCAN)
#include <immintrin.h>
#define TYPO_CHECK_SSE2 1
#endif

namespace {

// The characters that end a run; every other byte extends it.
constexpr std::string_view LOWER_VOWELS = "aeiou.,";
constexpr std::size_t OUTPUT_SIZE = 256 * 1024;
constexpr std::size_t READ_SIZE = 256 * 1024;
// After a chunk, or in front of a block, for the word still open.
constexpr std::size_t OPEN_ROOM = 64 * 1024;
constexpr unsigned MAX_THREADS = 4;  // that scan a file, the main one included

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

// The searches and scans below take the classification to use, so that
// the scans can be compiled once for each instruction set.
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

// Standard output, written as it is handed over: the scan gathers its lines
// in large pieces, and writes each before it reads on, so that a reader of
// the output sees every line before the program can stall.  The reason of
// the first failed write is kept, so that the run can say why it failed;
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

// File data with whitespace padding on either side, so that the 64-byte
// classification may overrun either end.
class Buffer {
 public:
  static constexpr std::size_t PADDING = 64;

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

  char* text() const { return storage_.get() + PADDING; }
  std::size_t capacity() const { return capacity_; }

 private:
  struct Free {
    void operator()(char* p) const { std::free(p); }
  };

  std::unique_ptr<char, Free> storage_;
  std::size_t capacity_ = 0;
};

// The report's lines as they are found, gathered until they are written
// out.  With a spill, the lines go on to it whenever the buffer is full;
// without one the buffer grows instead, so that the lines of a piece of the
// file can wait for those before them.
class LineBuffer {
 public:
  LineBuffer(std::size_t capacity, StandardOutput* spill) : spill_(spill) {
    if (!buffer_.reserve(capacity)) throw std::bad_alloc();
  }

  std::string_view lines() const { return {buffer_.text(), used_}; }
  void clear() { used_ = 0; }

  // Writes word followed by "#\n".  A word shorter than 62 bytes is copied
  // as one fixed block of 64 bytes, a few vector moves in place of a call to
  // memcpy, so the 64 bytes from the word's start must be readable.
  void writeMarked(std::string_view word) {
    if (word.size() < 62 && buffer_.capacity() - used_ >= 64) {
      char* to = buffer_.text() + used_;
      std::memcpy(to, word.data(), 64);
      std::memcpy(to + word.size(), "#\n", 2);
      used_ += word.size() + 2;
      return;
    }
    writeMarkedSlowly(word);
  }

  // Passes the lines gathered so far on to the spill.
  void spill() {
    spill_->write(lines());
    used_ = 0;
  }

 private:
  [[gnu::noinline]] void writeMarkedSlowly(std::string_view word) {
    const std::size_t size = word.size() + 2;
    if (buffer_.capacity() - used_ < size + 64) {
      if (spill_ != nullptr) {
        spill();
        if (buffer_.capacity() < size + 64) {  // a giant word goes straight through
          spill_->write(word);
          spill_->write("#\n");
          return;
        }
      } else if (!buffer_.reserve(std::max(2 * buffer_.capacity(), used_ + size + 64))) {
        throw std::bad_alloc();
      }
    }
    std::memcpy(buffer_.text() + used_, word.data(), word.size());
    std::memcpy(buffer_.text() + used_ + word.size(), "#\n", 2);
    used_ += size;
  }

  Buffer buffer_;
  std::size_t used_ = 0;
  StandardOutput* spill_;
};

// Bit k is set where bits k-4 to k of mask are all set: where a run of five
// ends, if mask marks the counted bytes of a 64-byte block.
constexpr std::uint64_t fiveInARow(std::uint64_t mask) {
  return mask & mask << 1 & mask << 2 & mask << 3 & mask << 4;
}

// True when word holds five or more counted characters in a row (any byte
// but those of LOWER_VOWELS).  The word is classified 60 bytes a step, each
// with the 4 bytes before it, so the 4 bytes before the word and the 63
// after it must be readable.
template <Classifier classifyBlock = classify>
bool isWordWrong(std::string_view word) {
  for (std::size_t i = 0; i < word.size(); i += 60) {
    const Masks masks = classifyBlock(word.data() + i - 4);
    std::uint64_t counted = masks.counted | masks.space;
    if (i == 0) counted &= ~std::uint64_t{0xf};  // the bytes before the word
    std::uint64_t runEnds = fiveInARow(counted) >> 4;
    if (word.size() - i < 60) runEnds &= (std::uint64_t{1} << (word.size() - i)) - 1;
    if (runEnds != 0) return true;
  }
  return false;
}

// Writes each wrong word of words, a run of whole words, followed by "#".
// Only a word in which the masks show five counted bytes in a row is picked
// out and tested.
template <Classifier classifyBlock>
void reportWrongWordsWith(std::string_view words, LineBuffer& out) {
  const char* text = words.data();
  const std::size_t size = words.size();
  for (std::size_t i = 0; i < size;) {
    // Classify bytes i-4 to i+59 (bit b for byte i-4+b), so that bit k of
    // runEnds says that bytes i+k-4 to i+k are all counted: a run of five
    // ends at byte i+k.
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
      if (isWordWrong<classifyBlock>(word)) out.writeMarked(word);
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
                                                                LineBuffer& out) {
  reportWrongWordsWith<classifyAvx2>(words, out);
}
#endif

// Scans with AVX2 where the processor has it, else with the build's default.
void reportWrongWords(std::string_view words, LineBuffer& out) {
#ifdef TYPO_CHECK_SSE2
  static const bool hasAvx2 = __builtin_cpu_supports("avx2");
  if (hasAvx2) return reportWrongWordsAvx2(words, out);
#endif
  reportWrongWordsWith<classify>(words, out);
}

// Reads count bytes of fd at offset, or fewer at the end of the file; the
// bytes read.  A failed read sets error and ends the reading.
std::size_t readAt(int fd, char* to, std::size_t count, std::uint64_t offset, int& error) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd, to + done, count - done, static_cast<off_t>(offset + done));
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      error = errno;
      break;
    }
  }
  return done;
}

// How much of the report one chunk of a file gives, as its scan leaves it
// for the writer.  A chunk answers for the words that start in it.
struct ChunkReport {
  explicit ChunkReport(std::size_t capacity) : lines(capacity, nullptr) {}

  LineBuffer lines;
  // A wrong word too long to hold, which follows the lines: the writer
  // copies it from the file.
  std::uint64_t longWordOffset = 0;
  std::uint64_t longWordSize = 0;
  int error = 0;  // of a read, after which nothing more counts
  bool last = false;  // the file ends in this chunk or the word it runs into
};

// Scans chunks of a regular file, read with pread(2), so that chunks can be
// scanned out of order, on several threads, each with its own scanner.
// Chunk k is bytes [k * size, (k + 1) * size) of the file.  Its scan skips
// the end of a word that starts before the chunk and reads on past the
// chunk to the end of its own last word: up to room bytes into the buffer,
// beyond that in pieces that are judged as they come.
class ChunkScanner {
 public:
  ChunkScanner(int fd, std::size_t size, std::size_t room) : fd_(fd), size_(size), room_(room) {
    if (!buffer_.reserve(1 + size + room)) throw std::bad_alloc();
  }

  static std::size_t reportCapacity(std::size_t size, std::size_t room) {
    // A wrong word of n bytes and the whitespace after it give n + 2 bytes
    // of lines: 7 from every 6 bytes at worst.
    return (size + room) / 6 * 7 + 128;
  }

  void scan(std::uint64_t index, ChunkReport& report) {
    report.lines.clear();
    report.longWordOffset = report.longWordSize = 0;
    report.error = 0;
    // text[k] is the byte at offset offset_ + k: text[0] is the byte before
    // the chunk, which tells whether a word runs into it, and whitespace
    // before the first chunk.
    char* text = buffer_.text();
    offset_ = index * size_ - 1;
    std::size_t end = 1;
    if (index == 0) {
      text[0] = ' ';
      end += readAt(fd_, text + 1, size_, 0, report.error);
    } else {
      end = readAt(fd_, text, 1 + size_, offset_, report.error);
    }
    const bool atEnd = report.error == 0 && end < 1 + size_;
    report.last = atEnd;

    // The chunk's own words start after its first whitespace, in the chunk.
    const std::size_t firstSpace = findSpace(text, 0, end);
    if (firstSpace + 1 >= end) return;
    const std::size_t begin = firstSpace + 1;
    std::size_t stop = findLastSpace(text, firstSpace, end) + 1;
    if (stop < end) {  // the last word runs on to the end of the data read
      if (atEnd) {
        stop = end;  // and ends the file
      } else if (report.error == 0) {
        stop = finishWord(stop, end, report);
      }  // else a read error cut it short, and it is not judged
    }
    std::memset(text + stop, ' ', Buffer::PADDING);  // the end of the data ends a word
    reportWrongWords(std::string_view(text + begin, stop - begin), report.lines);
  }

 private:
  // The word at text[start, end) runs on past the chunk: reads on to its
  // end, and gives the end of the run of whole words, which takes in the
  // word when it fits the room.  A longer one is judged piece by piece as it
  // comes, and reported by its place in the file.
  std::size_t finishWord(std::size_t start, std::size_t end, ChunkReport& report) {
    char* text = buffer_.text();
    const std::size_t limit = 1 + size_ + room_;
    for (std::size_t piece = 4096; end < limit; piece *= 2) {
      const std::size_t want = std::min(piece, limit - end);
      int error = 0;  // matters only when the word is cut short
      const std::size_t got = readAt(fd_, text + end, want, offset_ + end, error);
      const std::size_t space = findSpace(text, end, end + got);
      end += got;
      if (space < end) return space + 1;
      if (error != 0) {
        report.error = error;
        return start;
      }
      if (got < want) {
        report.last = true;
        return end;
      }
    }
    // The counted bytes in a row so far, up to five: a wrong word.
    std::size_t run = 0;
    if (isWordWrong(std::string_view(text + start, end - start))) run = 5;
    while (run < 5 && run < end - start && (BYTE_CLASS[static_cast<unsigned char>(
                                               text[end - 1 - run])] & RESETS_RUN) == 0) {
      ++run;
    }
    std::uint64_t at = offset_ + end;  // the file offset of the next byte
    char* piece = text + 1 + size_;
    for (;;) {
      int error = 0;
      const std::size_t got = readAt(fd_, piece, room_, at, error);
      const std::size_t space = findSpace(piece, 0, got);
      for (std::size_t i = 0; i < space && run < 5; ++i) {
        run = (BYTE_CLASS[static_cast<unsigned char>(piece[i])] & RESETS_RUN) != 0 ? 0 : run + 1;
      }
      at += space;
      if (space < got) break;
      if (error != 0) {
        report.error = error;
        return start;
      }
      if (got < room_) {
        report.last = true;
        break;
      }
    }
    if (run >= 5) {
      report.longWordOffset = offset_ + start;
      report.longWordSize = at - report.longWordOffset;
    }
    return start;
  }

  int fd_;
  std::size_t size_;
  std::size_t room_;
  Buffer buffer_;
  std::uint64_t offset_ = 0;  // of text[0]
};

// Writes a long word from its place in the file.
void copyFromFile(int fd, std::uint64_t offset, std::uint64_t size, StandardOutput& out,
                  int& error) {
  std::unique_ptr<char[]> piece(new char[OUTPUT_SIZE]);
  while (size > 0 && error == 0) {
    const std::size_t want = std::min<std::uint64_t>(size, OUTPUT_SIZE);
    const std::size_t got = readAt(fd, piece.get(), want, offset, error);
    if (got < want && error == 0) error = EIO;  // the file shrank under us
    out.write(std::string_view(piece.get(), got));
    offset += got;
    size -= got;
  }
}

// Writes one chunk's report; true when the scan goes on after it.
bool writeChunkReport(int fd, const ChunkReport& report, StandardOutput& out, int& error) {
  out.write(report.lines.lines());
  error = report.error;
  if (report.longWordSize != 0) {
    copyFromFile(fd, report.longWordOffset, report.longWordSize, out, error);
    if (error == 0) out.write("#\n");
  }
  return !report.last && error == 0 && !out.failed();
}

// Scans a regular file chunk by chunk, on this thread and workers more, and
// writes the chunks' reports in file order; gives
// the error of a read, or 0.  Every thread takes the next
// chunk that nobody has taken, scans it into a slot of its own and, when it
// is the next one to be written, writes it and whatever follows it ready;
// so no thread waits for another except when all the slots wait to be
// written, behind a chunk that is still being scanned.
class ChunkedScan {
 public:
  ChunkedScan(int fd, std::size_t size, std::size_t room, unsigned workers)
      : fd_(fd), size_(size), room_(room), workers_(workers) {
    for (unsigned i = 0; i < SLOTS_PER_THREAD * (1 + workers); ++i) {
      slots_.push_back(std::make_unique<Slot>(ChunkScanner::reportCapacity(size, room)));
    }
  }
  ~ChunkedScan() { stop(); }
  ChunkedScan(const ChunkedScan&) = delete;
  ChunkedScan& operator=(const ChunkedScan&) = delete;

  int run(StandardOutput& out) {
    out_ = &out;
    try {
      for (unsigned worker = 0; worker < workers_; ++worker) {
        threads_.emplace_back([this] { work(); });
      }
    } catch (const std::system_error&) {
      // Fewer threads scan, at worst this one alone.
    }
    work();
    stop();
    if (failure_ != nullptr) std::rethrow_exception(failure_);
    return error_;
  }

 private:
  // How many chunks each thread may have scanned ahead of the writing.
  static constexpr unsigned SLOTS_PER_THREAD = 2;

  struct Slot {
    explicit Slot(std::size_t capacity) : report(capacity) {}
    ChunkReport report;
    bool scanned = false;  // the report waits to be written; under mutex_
    std::exception_ptr failure;
  };

  Slot& slotOf(std::uint64_t chunk) { return *slots_[chunk % slots_.size()]; }

  void work() {
    std::optional<ChunkScanner> scanner;
    std::unique_lock lock(mutex_);
    for (;;) {
      freed_.wait(lock, [this] { return stopping_ || taken_ < written_ + slots_.size(); });
      if (stopping_) return;
      const std::uint64_t chunk = taken_++;
      Slot& slot = slotOf(chunk);
      lock.unlock();
      try {
        if (!scanner) scanner.emplace(fd_, size_, room_);
        scanner->scan(chunk, slot.report);
      } catch (...) {
        slot.failure = std::current_exception();
      }
      lock.lock();
      slot.scanned = true;
      if (!writing_) writeReady(lock);
    }
  }

  // Writes the chunks that are ready, in order, with the lock released
  // while it writes; the lock is held on entry and on return.
  void writeReady(std::unique_lock<std::mutex>& lock) {
    writing_ = true;
    while (!stopping_ && slotOf(written_).scanned) {
      Slot& slot = slotOf(written_);
      lock.unlock();
      bool goOn = false;
      if (slot.failure != nullptr) {
        failure_ = slot.failure;
      } else {
        try {
          goOn = writeChunkReport(fd_, slot.report, *out_, error_);
        } catch (...) {
          failure_ = std::current_exception();
        }
      }
      lock.lock();
      slot.scanned = false;
      ++written_;
      if (!goOn) stopping_ = true;
      freed_.notify_all();
    }
    writing_ = false;
  }

  void stop() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    freed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }

  int fd_;
  std::size_t size_;
  std::size_t room_;
  unsigned workers_;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::vector<std::thread> threads_;
  StandardOutput* out_ = nullptr;
  // Under mutex_:
  std::uint64_t taken_ = 0;    // the chunks before it are taken
  std::uint64_t written_ = 0;  // the chunks before it are written
  bool writing_ = false;       // a thread is writing chunks
  bool stopping_ = false;
  std::mutex mutex_;
  std::condition_variable freed_;
  // Written by the writing thread only; read after the others are joined.
  int error_ = 0;
  std::exception_ptr failure_;
};

// A stream that cannot be read at an offset (a pipe, a terminal), read in
// blocks and handed out as runs of whole words.  The word still open at the
// end of a block is moved in front of the next block, in the other buffer,
// where there is room for it; a longer word grows in its buffer instead,
// with realloc, which moves a large buffer's pages rather than copying them,
// so a giant word costs about its own size.
class StreamReader {
 public:
  StreamReader(int fd, std::size_t size, std::size_t front) : fd_(fd), size_(size), front_(front) {
    for (Buffer& buffer : buffers_) {
      if (!buffer.reserve(front + size)) throw std::bad_alloc();
    }
  }

  // Sets words to the next run of whole words: it ends just after a
  // whitespace byte, or with the stream; the bytes around it read as
  // whitespace for 64 bytes' worth of classification.  False at the end of
  // the input, and on a read error, after which error() tells why; a word
  // cut short by a read error is not handed out.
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
        complete_ = end_;  // the last word of a stream that does not end in whitespace
        break;
      }
    }
    words = std::string_view(text() + begin_, complete_ - begin_);
    return true;
  }

  // Adds the next block of the stream to the word still open; false at the
  // end of the stream or on error.  A word too long for the memory left is
  // a read error (ENOMEM).
  bool readMore() {
    if (atEnd_) return false;
    if (const std::size_t open = end_ - begin_; open <= front_) {
      Buffer& done = buffers_[current_];
      current_ = 1 - current_;
      char* word = text() + front_ - open;
      std::memmove(word, done.text() + begin_, open);
      std::memset(word - Buffer::PADDING, ' ', Buffer::PADDING);
      if (done.capacity() > front_ + size_) (void)done.reserve(front_ + size_);
      begin_ = front_ - open;
      searched_ = end_ = front_;  // the open word holds no whitespace
      std::memset(text() + end_, ' ', Buffer::PADDING);  // in case the stream ends here
    } else if (Buffer& buffer = buffers_[current_];
               buffer.capacity() - end_ < size_ && !buffer.reserve(2 * buffer.capacity())) {
      error_ = ENOMEM;
      atEnd_ = true;
      return false;
    }
    ssize_t got = 0;
    do {
      got = ::read(fd_, text() + end_, size_);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
      error_ = got < 0 ? errno : 0;
      atEnd_ = true;
      return false;
    }
    searched_ = end_;
    end_ += static_cast<std::size_t>(got);
    std::memset(text() + end_, ' ', Buffer::PADDING);  // the end of the stream ends a word
    return true;
  }

  int error() const { return error_; }

 private:
  char* text() const { return buffers_[current_].text(); }

  int fd_;
  std::size_t size_;
  std::size_t front_;
  std::array<Buffer, 2> buffers_;
  std::size_t current_ = 0;        // the data: text()[begin_, end_)
  std::size_t begin_ = front_;     // the first byte not yet handed out
  std::size_t complete_ = begin_;  // the whole words handed out end here
  std::size_t end_ = begin_;
  std::size_t searched_ = begin_;  // [begin_, searched_) holds no whitespace
  bool atEnd_ = false;
  int error_ = 0;
};

// How a file is read: its size of read, the room after (or before) a block
// for the word still open, and the threads that scan it.
struct ScanPlan {
  bool atOffsets = false;  // a regular file, read in chunks with pread(2)
  std::size_t blockSize = READ_SIZE;
  unsigned workers = 0;

  std::size_t room() const { return std::clamp<std::size_t>(blockSize / 4, 1, OPEN_ROOM); }
};

// A regular file of more than one block is scanned on a few threads, where
// the machine has the processors; anything else is read as a stream.
ScanPlan planFor(int fd, std::size_t blockSize) {
  ScanPlan plan;
  plan.blockSize = blockSize;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return plan;
  plan.atOffsets = true;
  const unsigned processors = std::thread::hardware_concurrency();
  if (static_cast<std::uintmax_t>(status.st_size) > plan.blockSize && processors > 1) {
    plan.workers = std::min(processors, MAX_THREADS) - 1;
  }
  return plan;
}

// One file of the run, open for its scan, read as planner plans.
class InputFile {
 public:
  using Planner = ScanPlan (*)(int fd, std::size_t blockSize);

  explicit InputFile(std::size_t blockSize = READ_SIZE, Planner planner = planFor)
      : blockSize_(blockSize), planner_(planner) {}
  ~InputFile() { close(); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens path and reads from it, so that a name that opens but cannot be
  // read (a directory) fails here.  False when either fails.
  bool open(const char* path) {
    close();
    fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return false;
    plan_ = planner_(fd_, blockSize_);
    error_ = 0;
    if (plan_.atOffsets) {
      char first = 0;
      (void)readAt(fd_, &first, 1, 0, error_);
    } else {
      stream_.emplace(fd_, plan_.blockSize, plan_.room());
      if (!stream_->readMore()) error_ = stream_->error();
    }
    if (error_ != 0) {
      close();
      return false;
    }
    return true;
  }

  void close() {
    stream_.reset();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  int fd() const { return fd_; }
  const ScanPlan& plan() const { return plan_; }
  StreamReader* stream() { return stream_ ? &*stream_ : nullptr; }
  int error() const { return error_; }
  void setError(int error) { error_ = error; }

 private:
  std::size_t blockSize_;
  Planner planner_;
  int fd_ = -1;
  ScanPlan plan_;
  std::optional<StreamReader> stream_;
  int error_ = 0;
};

// Writes every wrong word of file, in file order, each followed by "#"; a
// read error that ends the scan is left in file.error().
void ParseOneFile(InputFile& file, StandardOutput& out) {
  try {
    if (StreamReader* stream = file.stream()) {
      LineBuffer lines(OUTPUT_SIZE, &out);
      std::string_view words;
      while (!out.failed() && stream->nextWords(words)) {
        reportWrongWords(words, lines);
        lines.spill();  // the lines so far, before the program waits for input
      }
      file.setError(stream->error());
      return;
    }
    const ScanPlan& plan = file.plan();
    ChunkedScan scan(file.fd(), plan.blockSize, plan.room(), plan.workers);
    file.setError(scan.run(out));
  } catch (const std::bad_alloc&) {
    file.setError(ENOMEM);
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  StandardOutput out;
  InputFile file;
  if (argc <= 1) out.write("You must enter name and address of file\n");
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (!file.open(argv[i])) {
      out.write(std::string("error opening file ").append(name).append("\n"));
      continue;
    }
    out.write(std::string("success on opening file ").append(name).append(". searching...\n"));
    ParseOneFile(file, out);
    if (file.error() != 0) {
      // The words before the failure have been reported; the run goes on.
      std::fprintf(stderr, "typo_check: %s: %s\n", argv[i], std::strerror(file.error()));
    }
    file.close();
  }
  out.write("End of typo check program\nOrlisk, DZ, MPB ;)) \n");
  return out.close() ? 0 : 1;
}
