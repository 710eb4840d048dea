// consonant_scan: finds the pieces of a text that are written without vowels.
//
// Reads "Error_find.txt" from the current directory as whitespace-separated
// words, cuts every word into tokens at the characters of WORD_DELIMITERS
// (punctuation, digits and quotes), and prints, on one line, every token of
// five or more bytes none of which is a lowercase vowel or an uppercase
// letter, each right-aligned in a field of 10 columns with nothing between the
// fields.  Characters are compared as byte values; no locale is consulted.
//
// A regular file is read in chunks of 256 KiB with pread(2), each scanned by
// whichever of up to four threads is free and reported in file order; a pipe
// is read as a stream.  The scan classifies the bytes 64 at a time into bit
// masks; a token can only be printed where the mask of consonant characters
// holds five set bits in a row followed by a byte that cuts the token, so
// most words are never looked at one by one.  Only the words around such runs
// go through splitWord and the consonant test.  Tokens never cross a
// delimiter, so a word longer than a chunk is cut and judged in pieces that
// end at one.
//
// Exit status: 0 after a scan of the whole file; 1 when the file cannot be
// opened or read, or when standard output cannot be written.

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
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__SSE2__) && !defined(CONSONANT_SCAN_SCALAR_SCAN)
#include <immintrin.h>
#define CONSONANT_SCAN_SSE2 1
#endif

namespace {

// The characters that cut a word into tokens.  Only membership counts.
constexpr std::string_view WORD_DELIMITERS = " ,;:.\"!?()0123456789'\n";
static_assert(WORD_DELIMITERS.size() == 22);

constexpr const char* INPUT_NAME = "Error_find.txt";
constexpr std::size_t MIN_TOKEN_LENGTH = 5;
constexpr std::string_view FIELD_PADDING = "          ";  // a field is 10 columns
constexpr std::size_t OUTPUT_SIZE = 256 * 1024;
constexpr std::size_t READ_SIZE = 256 * 1024;
// After a chunk, or in front of a block, for the token still open.
constexpr std::size_t OPEN_ROOM = 64 * 1024;
constexpr unsigned MAX_THREADS = 4;  // that scan a file, the main one included

// What a byte is, looked up once per byte on the byte-by-byte paths.  Space
// and line feed both end a word and cut a token, which is moot: a word never
// holds them.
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

// Bit i of each mask tells about byte i of a 64-byte block.
struct Masks {
  std::uint64_t space;      // whitespace: ends a word
  std::uint64_t delimiter;  // a member of WORD_DELIMITERS: cuts a token
  std::uint64_t consonant;  // a consonant character, which a token may hold
};

// The portable classification, one byte at a time.
[[maybe_unused]] Masks classifyBytewise(const char* block) {
  Masks masks{0, 0, 0};
  for (unsigned i = 0; i < 64; ++i) {
    const unsigned char byteClass = BYTE_CLASS[static_cast<unsigned char>(block[i])];
    masks.space |= std::uint64_t{(byteClass & SPACE) != 0} << i;
    masks.delimiter |= std::uint64_t{(byteClass & DELIMITER) != 0} << i;
    masks.consonant |= std::uint64_t{byteClass == 0} << i;
  }
  return masks;
}

#ifdef CONSONANT_SCAN_SSE2
// The same with SSE2, present on every x86-64 processor: 16 bytes a step.
// The delimiters form three ranges and four single bytes; the bytes that are
// no consonant characters add whitespace, capitals and the five vowels.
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
  Masks masks{0, 0, 0};
  for (unsigned part = 0; part < 4; ++part) {
    const __m128i bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part));  // NOLINT
    const __m128i space = _mm_or_si128(within(bytes, '\t', '\r'), is(bytes, ' '));
    const __m128i delimiter =
        any(within(bytes, ' ', '"'), within(bytes, '\'', ')'), within(bytes, '0', ';'),
            any(is(bytes, ','), is(bytes, '.'), is(bytes, '?'), is(bytes, '\n')));
    const __m128i notConsonant =
        any(within(bytes, 'A', 'Z'), is(bytes, 'a'),
            any(is(bytes, 'e'), is(bytes, 'i'), is(bytes, 'o'), is(bytes, 'u')),
            _mm_or_si128(delimiter, space));
    const auto spaceBits = static_cast<std::uint32_t>(_mm_movemask_epi8(space));
    const auto delimiterBits = static_cast<std::uint32_t>(_mm_movemask_epi8(delimiter));
    const auto otherBits = static_cast<std::uint32_t>(_mm_movemask_epi8(notConsonant));
    masks.space |= std::uint64_t{spaceBits} << (16 * part);
    masks.delimiter |= std::uint64_t{delimiterBits} << (16 * part);
    masks.consonant |= std::uint64_t{~otherBits & 0xffffu} << (16 * part);
  }
  return masks;
}

// With AVX2, where the processor has it: 32 bytes a step, each byte
// classified by two table lookups on its nibbles.  A byte's bits are
// LO[byte & 15] & HI[byte >> 4]; every bit stands for a rectangle of the byte
// table.  First pair: 1 tab to carriage return, 2 space, 4 ! " ' ( ) , .,
// 8 digits : ; ?, 16 line feed.  Second pair: 1 A-O, 2 P-Z, 4 a e i o, 8 u.
constexpr std::array<unsigned char, 16> CUT_LO = {10, 12, 12, 8, 8, 8, 8, 12,
                                                  12, 13, 25, 9, 5, 1, 4, 8};
constexpr std::array<unsigned char, 16> CUT_HI = {17, 0, 6, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr std::array<unsigned char, 16> LETTER_LO = {2, 7, 3, 3, 3, 15, 3, 3,
                                                     3, 7, 3, 1, 1, 1,  1, 5};
constexpr std::array<unsigned char, 16> LETTER_HI = {0, 0, 0, 0, 1, 2, 4, 8,
                                                     0, 0, 0, 0, 0, 0, 0, 0};
constexpr unsigned char SPACE_BITS = 1 | 2;
constexpr unsigned char DELIMITER_BITS = 2 | 4 | 8 | 16;

// The tables say of every byte what BYTE_CLASS says.
static_assert([] {
  for (unsigned byte = 0; byte < 256; ++byte) {
    const unsigned cut = CUT_LO[byte & 15] & CUT_HI[byte >> 4];
    const unsigned letter = LETTER_LO[byte & 15] & LETTER_HI[byte >> 4];
    const unsigned char expected = BYTE_CLASS[byte];
    if (((cut & SPACE_BITS) != 0) != ((expected & SPACE) != 0)) return false;
    if (((cut & DELIMITER_BITS) != 0) != ((expected & DELIMITER) != 0)) return false;
    if (((cut | letter) == 0) != (expected == 0)) return false;
  }
  return true;
}());

[[gnu::target("avx2")]] inline __m256i tableAvx2(const std::array<unsigned char, 16>& table) {
  return _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data())));  // NOLINT
}

// The bytes of bits, as a bit per byte: set where (bits & select) != 0.
[[gnu::target("avx2")]] inline std::uint32_t anyOfAvx2(__m256i bits, unsigned char select) {
  const __m256i none = _mm256_cmpeq_epi8(
      _mm256_and_si256(bits, _mm256_set1_epi8(static_cast<char>(select))), _mm256_setzero_si256());
  return ~static_cast<std::uint32_t>(_mm256_movemask_epi8(none));
}

[[gnu::target("avx2")]] Masks classifyAvx2(const char* block) {
  const __m256i nibble = _mm256_set1_epi8(0x0f);
  Masks masks{0, 0, 0};
  for (unsigned part = 0; part < 2; ++part) {
    const __m256i bytes =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32 * part));  // NOLINT
    const __m256i low = _mm256_and_si256(bytes, nibble);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble);
    const __m256i cut = _mm256_and_si256(_mm256_shuffle_epi8(tableAvx2(CUT_LO), low),
                                         _mm256_shuffle_epi8(tableAvx2(CUT_HI), high));
    const __m256i letter = _mm256_and_si256(_mm256_shuffle_epi8(tableAvx2(LETTER_LO), low),
                                            _mm256_shuffle_epi8(tableAvx2(LETTER_HI), high));
    const std::uint32_t other = anyOfAvx2(_mm256_or_si256(cut, letter), 0xff);
    masks.space |= std::uint64_t{anyOfAvx2(cut, SPACE_BITS)} << (32 * part);
    masks.delimiter |= std::uint64_t{anyOfAvx2(cut, DELIMITER_BITS)} << (32 * part);
    masks.consonant |= std::uint64_t{~other} << (32 * part);
  }
  return masks;
}
#endif

[[gnu::always_inline]] inline Masks classify(const char* block) {
#ifdef CONSONANT_SCAN_SSE2
  return classifySse2(block);
#else
  return classifyBytewise(block);
#endif
}

// The searches and scans below take the classification to use, so that
// the scans can be compiled once for each instruction set.
using Classifier = Masks (*)(const char*);

// What the searches below look for: whitespace, or any byte that cuts a
// token (whitespace or a delimiter).
constexpr std::uint64_t spaces(const Masks& masks) {
  return masks.space;
}
constexpr std::uint64_t cuts(const Masks& masks) {
  return masks.space | masks.delimiter;
}

// Within [from, limit), the first byte that wanted marks, or limit.  May
// read up to 63 bytes past limit.
template <std::uint64_t (*wanted)(const Masks&), Classifier classifyBlock = classify>
std::size_t findFirst(const char* text, std::size_t from, std::size_t limit) {
  for (std::size_t i = from; i < limit; i += 64) {
    const std::uint64_t found = wanted(classifyBlock(text + i));
    if (found != 0) return std::min(limit, i + static_cast<std::size_t>(std::countr_zero(found)));
  }
  return limit;
}

// Within [from, to), the last byte that wanted marks; to when there is none.
// May read up to 63 bytes past to.
template <std::uint64_t (*wanted)(const Masks&), Classifier classifyBlock = classify>
std::size_t findLast(const char* text, std::size_t from, std::size_t to) {
  for (std::size_t end = to; end > from;) {
    const std::size_t start = end >= 64 ? end - 64 : 0;
    std::uint64_t found = wanted(classifyBlock(text + start));
    if (end - start < 64) found &= (std::uint64_t{1} << (end - start)) - 1;
    if (found != 0) {
      const std::size_t last = start + 63 - static_cast<std::size_t>(std::countl_zero(found));
      return last >= from ? last : to;
    }
    end = start;
  }
  return to;
}

// Cuts word into its tokens, the maximal runs of bytes that are not in
// WORD_DELIMITERS, and hands them to onToken left to right, each as a view
// into word, so that even a word of many megabytes costs no list of its
// tokens.  The word is classified 64 bytes at a time, so the 63 bytes after
// it must be readable.
template <Classifier classifyBlock = classify, typename OnToken>
void splitWord(std::string_view word, OnToken&& onToken) {
  std::size_t openStart = 0;  // of a token that runs on past the block
  bool open = false;
  for (std::size_t block = 0; block < word.size(); block += 64) {
    const std::size_t length = std::min<std::size_t>(64, word.size() - block);
    std::uint64_t cut = classifyBlock(word.data() + block).delimiter;
    if (length < 64) cut |= ~std::uint64_t{0} << length;  // past the word
    const std::uint64_t inToken = ~cut;
    // Bit k is set where a token starts at byte k: none at byte 0 when the
    // open token goes on there.
    std::uint64_t starts = inToken & ~(inToken << 1 | std::uint64_t{open});
    if (open) {
      if (cut == 0) continue;  // the whole block lies inside the open token
      const auto end = block + static_cast<std::size_t>(std::countr_zero(cut));
      onToken(word.substr(openStart, end - openStart));
      open = false;
    }
    for (; starts != 0; starts &= starts - 1) {
      const auto start = static_cast<std::size_t>(std::countr_zero(starts));
      const std::uint64_t cutAfter = cut >> start;
      if (cutAfter == 0) {  // the token runs on past the block
        openStart = block + start;
        open = true;
        break;
      }
      onToken(word.substr(block + start, static_cast<std::size_t>(std::countr_zero(cutAfter))));
    }
  }
  if (open) onToken(word.substr(openStart));
}

// Whether every byte of bytes is a consonant character: anything but a
// lowercase vowel or an uppercase letter, counted byte by byte whatever the
// encoding.  The bytes are classified 64 at a time, so the 63 bytes after
// them must be readable.  The answer is worked out without a branch on the
// bytes, which the scan could not predict.
template <Classifier classifyBlock = classify>
bool allConsonants(std::string_view bytes) {
  std::uint64_t others = 0;
  for (std::size_t i = 0; i < bytes.size(); i += 64) {
    const std::size_t length = std::min<std::size_t>(64, bytes.size() - i);
    const std::uint64_t inBytes =
        length < 64 ? (std::uint64_t{1} << length) - 1 : ~std::uint64_t{0};
    others |= ~classifyBlock(bytes.data() + i).consonant & inBytes;
  }
  return others == 0;
}

// A token is reported when it holds five or more bytes, all of them
// consonant characters.
template <Classifier classifyBlock = classify>
bool isConsonantToken(std::string_view token) {
  return static_cast<int>(token.size() >= MIN_TOKEN_LENGTH) &
         static_cast<int>(allConsonants<classifyBlock>(token));
}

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

// Standard output, written as it is handed over: the callers gather their
// bytes in large pieces.  The reason of the first failed write is kept, so
// that the run can say why it failed; after it nothing more is written.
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
    std::fprintf(stderr, "consonant_scan: write error: %s\n", std::strerror(error_));
    return false;
  }

 private:
  int fd_;
  int error_ = 0;
};

// The fields of the report line as they are found, gathered until they are
// written out.  With a spill, the fields go on to it whenever the buffer is
// full; without one the buffer grows instead, so that the fields of a piece
// of the file can wait for those before them.
class FieldBuffer {
 public:
  FieldBuffer(std::size_t capacity, StandardOutput* spill) : spill_(spill) {
    if (!buffer_.reserve(capacity)) throw std::bad_alloc();
  }

  std::string_view fields() const { return {buffer_.text(), used_}; }
  void clear() { used_ = 0; }

  // Writes token right-aligned in its field when wanted.  A token that fits
  // is copied as fixed blocks of 16 bytes, a few vector moves in place of
  // calls to memcpy, and kept or dropped by how far the buffer moves on, with
  // no branch on wanted; the 16 bytes from the token's start must be
  // readable.
  void writeFieldIf(bool wanted, std::string_view token) {
    if (token.size() <= FIELD_PADDING.size() && buffer_.capacity() - used_ >= 32) {
      char* to = buffer_.text() + used_;
      std::memcpy(to, "                ", 16);
      std::memcpy(to + FIELD_PADDING.size() - token.size(), token.data(), 16);
      used_ += FIELD_PADDING.size() * std::size_t{wanted};
      return;
    }
    if (wanted) writeFieldSlowly(token);
  }

  // Passes the fields gathered so far on to the spill.
  void spill() {
    spill_->write(fields());
    used_ = 0;
  }

 private:
  [[gnu::noinline]] void writeFieldSlowly(std::string_view token) {
    const std::string_view padding =
        FIELD_PADDING.substr(std::min(token.size(), FIELD_PADDING.size()));
    const std::size_t size = padding.size() + token.size();
    if (buffer_.capacity() - used_ < size + 32) {
      if (spill_ != nullptr) {
        spill();
        if (buffer_.capacity() < size + 32) {  // a giant token goes straight through
          spill_->write(padding);
          spill_->write(token);
          return;
        }
      } else if (!buffer_.reserve(std::max(2 * buffer_.capacity(), used_ + size + 32))) {
        throw std::bad_alloc();
      }
    }
    std::memcpy(buffer_.text() + used_, padding.data(), padding.size());
    std::memcpy(buffer_.text() + used_ + padding.size(), token.data(), token.size());
    used_ += size;
  }

  Buffer buffer_;
  std::size_t used_ = 0;
  StandardOutput* spill_;
};

// Writes the fields of the consonant tokens of text, a stretch of whole
// tokens.  Only a word in which the masks show
// five consonant characters in a row, ending a token, is picked out, cut
// and judged; a word longer than text is cut and judged piece by piece.
template <Classifier classifyBlock>
void writeFieldsOfWith(std::string_view tokens, FieldBuffer& out) {
  const char* text = tokens.data();
  const std::size_t size = tokens.size();
  for (std::size_t i = 0; i < size;) {
    // Classify bytes i-4 to i+59 (bit b for byte i-4+b), so that bit k of
    // runEnds says that a token that may be printed ends at byte i+k: bytes
    // i+k-4 to i+k are consonant characters, byte i+k+1 cuts the token, and
    // the run of consonant characters ending there does not start just
    // after a byte that keeps a token from printing.  What lies outside the
    // window is taken to allow a token.
    const Masks masks = classifyBlock(text + i - 4);
    const std::uint64_t cut = masks.delimiter | masks.space;
    const std::uint64_t spoiling = ~(masks.consonant | cut);
    // Adding a bit at the start of a run carries through it and clears it.
    const std::uint64_t spoiledStarts = masks.consonant & spoiling << 1;
    const std::uint64_t consonant = (masks.consonant + spoiledStarts) & masks.consonant;
    const std::uint64_t cutAfter = cut >> 1 | std::uint64_t{1} << 63;
    std::uint64_t runEnds = (consonant & consonant << 1 & consonant << 2 & consonant << 3 &
                             consonant << 4 & cutAfter) >>
                            4;
    if (size - i < 60) runEnds &= (std::uint64_t{1} << (size - i)) - 1;
    std::size_t next = i + 60;
    while (runEnds != 0) {
      // The word around the run, as far as it lies in text (which may start
      // or end inside a word): its ends are mostly in the same block.
      const auto hitBit = static_cast<unsigned>(std::countr_zero(runEnds)) + 4;
      const std::size_t hit = i - 4 + hitBit;
      std::uint64_t spaceBefore = masks.space & ((std::uint64_t{1} << hitBit) - 1);
      if (i == 0) spaceBefore &= ~std::uint64_t{0xf};  // the bytes before text
      const std::uint64_t spaceAfter = masks.space >> hitBit;
      std::size_t start = 0;
      if (spaceBefore != 0) {
        start = i - 4 + 64 - static_cast<std::size_t>(std::countl_zero(spaceBefore));
      } else if (i != 0) {
        const std::size_t lastSpace = findLast<spaces, classifyBlock>(text, 0, i - 4);
        if (lastSpace != i - 4) start = lastSpace + 1;
      }
      const std::size_t end =
          spaceAfter != 0
              ? std::min(size, hit + static_cast<std::size_t>(std::countr_zero(spaceAfter)))
              : findFirst<spaces, classifyBlock>(text, i + 60, size);
      splitWord<classifyBlock>(std::string_view(text + start, end - start),
                               [&out](std::string_view token) {
                                 out.writeFieldIf(isConsonantToken<classifyBlock>(token), token);
                               });
      if (end >= i + 60) {  // the word runs past this block: go on after it
        next = end;
        break;
      }
      runEnds &= ~std::uint64_t{0} << (end - i);  // the other runs of this word
    }
    i = next;
  }
}

#ifdef CONSONANT_SCAN_SSE2
[[gnu::target("avx2"), gnu::flatten]] void writeFieldsOfAvx2(std::string_view tokens,
                                                             FieldBuffer& out) {
  writeFieldsOfWith<classifyAvx2>(tokens, out);
}

[[gnu::target("avx2")]] bool allConsonantsAvx2(std::string_view bytes) {
  return allConsonants<classifyAvx2>(bytes);
}
#endif

static const bool HAS_AVX2 =
#ifdef CONSONANT_SCAN_SSE2
    __builtin_cpu_supports("avx2");
#else
    false;
#endif

// Scans with AVX2 where the processor has it, else with the build's default.
void writeFieldsOf(std::string_view tokens, FieldBuffer& out) {
#ifdef CONSONANT_SCAN_SSE2
  if (HAS_AVX2) return writeFieldsOfAvx2(tokens, out);
#endif
  writeFieldsOfWith<classify>(tokens, out);
}

bool allConsonantsIn(std::string_view bytes) {
#ifdef CONSONANT_SCAN_SSE2
  if (HAS_AVX2) return allConsonantsAvx2(bytes);
#endif
  return allConsonants<classify>(bytes);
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

// How much of the report one chunk of the file gives, as its scan leaves it
// for the writer.  A chunk answers for the tokens that start in it.
struct ChunkReport {
  explicit ChunkReport(std::size_t capacity) : fields(capacity, nullptr) {}

  FieldBuffer fields;
  // A printable token too long to hold, which follows the fields: the
  // writer copies it from the file.
  std::uint64_t longTokenOffset = 0;
  std::uint64_t longTokenSize = 0;
  int error = 0;              // of a read, after which nothing more counts
  bool last = false;          // the file ends in this chunk or the token it runs into
  bool readAnything = false;  // of the file
};

// Scans chunks of a regular file, read with pread(2), so that chunks can be
// scanned out of order, on several threads, each with its own scanner.
// Chunk k is bytes [k * size, (k + 1) * size) of the file.  Its scan skips
// the end of a token that starts before the chunk and reads on past the
// chunk to the end of its own last token: up to room bytes into the buffer,
// beyond that in pieces that are judged as they come.
class ChunkScanner {
 public:
  ChunkScanner(int fd, std::size_t size, std::size_t room) : fd_(fd), size_(size), room_(room) {
    if (!buffer_.reserve(1 + size + room)) throw std::bad_alloc();
  }

  static std::size_t reportCapacity(std::size_t size, std::size_t room) {
    // A printed token of n bytes and the byte that cuts it give at most
    // max(10, n) bytes of fields: 10 from every 6 bytes at worst.
    return (size + room) / 6 * 10 + 64;
  }

  void scan(std::uint64_t index, ChunkReport& report) {
    report.fields.clear();
    report.longTokenOffset = report.longTokenSize = 0;
    report.error = 0;
    report.last = false;
    // text[k] is the byte at offset offset_ + k: text[0] is the byte before
    // the chunk, which tells whether a token runs into it, and whitespace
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
    report.readAnything = end > 1;
    const bool atEnd = report.error == 0 && end < 1 + size_;
    report.last = atEnd;

    // The chunk's own tokens start after its first cut, in the chunk.
    const std::size_t firstCut = findFirst<cuts>(text, 0, end);
    if (firstCut + 1 >= end) return;
    const std::size_t begin = firstCut + 1;
    std::size_t stop = findLast<cuts>(text, firstCut, end) + 1;
    if (stop < end) {  // the last token runs on to the end of the data read
      if (atEnd) {
        stop = end;  // and ends the file
      } else if (report.error == 0) {
        stop = finishToken(stop, end, report);
      }  // else a read error cut it short, and it is not judged
    }
    std::memset(text + stop, ' ', Buffer::PADDING);  // the end of the data ends a token
    writeFieldsOf(std::string_view(text + begin, stop - begin), report.fields);
  }

 private:
  // The token at text[start, end) runs on past the chunk: reads on to its
  // end, and gives the end of the stretch of whole tokens, which takes in
  // the token when it fits the room.  A longer one is judged piece by piece
  // as it comes, and reported by its place in the file.
  std::size_t finishToken(std::size_t start, std::size_t end, ChunkReport& report) {
    char* text = buffer_.text();
    const std::size_t limit = 1 + size_ + room_;
    for (std::size_t piece = 4096; end < limit; piece *= 2) {
      const std::size_t want = std::min(piece, limit - end);
      int error = 0;  // matters only when the token is cut short
      const std::size_t got = readAt(fd_, text + end, want, offset_ + end, error);
      const std::size_t cut = findFirst<cuts>(text, end, end + got);
      end += got;
      if (cut < end) return cut + 1;
      if (error != 0) {
        report.error = error;
        return start;
      }
      if (got < want) {
        report.last = true;
        return end;
      }
    }
    bool consonants = allConsonantsIn(std::string_view(text + start, end - start));
    std::uint64_t at = offset_ + end;  // the file offset of the next byte
    char* piece = text + 1 + size_;
    for (;;) {
      int error = 0;
      const std::size_t got = readAt(fd_, piece, room_, at, error);
      const std::size_t cut = findFirst<cuts>(piece, 0, got);
      consonants = consonants && allConsonantsIn(std::string_view(piece, cut));
      at += cut;
      if (cut < got) break;
      if (error != 0) {
        report.error = error;
        return start;
      }
      if (got < room_) {
        report.last = true;
        break;
      }
    }
    if (consonants && at - (offset_ + start) >= MIN_TOKEN_LENGTH) {
      report.longTokenOffset = offset_ + start;
      report.longTokenSize = at - report.longTokenOffset;
    }
    return start;
  }

  int fd_;
  std::size_t size_;
  std::size_t room_;
  Buffer buffer_;
  std::uint64_t offset_ = 0;  // of text[0]
};

struct ScanOutcome {
  int error = 0;  // of a read, or ENOMEM
  bool readAnything = false;
};

// Writes a long token from its place in the file.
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
bool writeChunkReport(int fd, const ChunkReport& report, StandardOutput& out,
                      ScanOutcome& outcome) {
  out.write(report.fields.fields());
  outcome.readAnything = outcome.readAnything || report.readAnything;
  outcome.error = report.error;
  if (report.longTokenSize != 0) {
    out.write(FIELD_PADDING.substr(std::min<std::uint64_t>(report.longTokenSize, 10)));
    copyFromFile(fd, report.longTokenOffset, report.longTokenSize, out, outcome.error);
  }
  return !report.last && outcome.error == 0 && !out.failed();
}

// Scans a regular file chunk by chunk, on this thread and workers more, and
// writes the chunks' reports in file order.  Every thread takes the next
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

  ScanOutcome run(StandardOutput& out) {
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
    return outcome_;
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
          goOn = writeChunkReport(fd_, slot.report, *out_, outcome_);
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
  ScanOutcome outcome_;
  std::exception_ptr failure_;
};

// A stream that cannot be read at an offset (a pipe, a terminal), read in
// blocks and handed out as stretches of whole tokens: each ends with a byte
// that cuts a token, whitespace or a delimiter, so that a word longer than a
// block comes in pieces that split into the same tokens as the word would.
// The token still open at the end of a block is moved in front of the next
// block, in the other buffer, where there is room for it; a longer token
// grows in its buffer instead, with realloc, which moves a large buffer's
// pages rather than copying them, so a giant token costs about its own size.
class StreamReader {
 public:
  StreamReader(int fd, std::size_t size, std::size_t front) : fd_(fd), size_(size), front_(front) {
    for (Buffer& buffer : buffers_) {
      if (!buffer.reserve(front + size)) throw std::bad_alloc();
    }
  }

  // Sets tokens to the next stretch of whole tokens: it ends just after a
  // byte that cuts a token, or with the stream; the bytes around it read as
  // whitespace for 64 bytes' worth of classification.  False at the end of
  // the input, and on a read error, after which error() tells why; a token
  // cut short by a read error is not handed out.
  bool nextTokens(std::string_view& tokens) {
    begin_ = complete_;
    for (;;) {
      const std::size_t lastCut = findLast<cuts>(text(), searched_, end_);
      searched_ = end_;
      if (lastCut != end_) {
        complete_ = lastCut + 1;
        break;
      }
      if (!readMore()) {
        if (error_ != 0 || begin_ == end_) return false;
        complete_ = end_;  // the last token of a stream that does not end in a cut
        break;
      }
    }
    tokens = std::string_view(text() + begin_, complete_ - begin_);
    return true;
  }

  int error() const { return error_; }
  bool readAnything() const { return readAnything_; }

 private:
  char* text() const { return buffers_[current_].text(); }

  // Adds the next block of the stream to the token still open; false at the
  // end of the stream or on error.  A token too long for the memory left is
  // a read error (ENOMEM).
  bool readMore() {
    if (atEnd_) return false;
    if (const std::size_t open = end_ - begin_; open <= front_) {
      Buffer& done = buffers_[current_];
      current_ = 1 - current_;
      char* token = text() + front_ - open;
      std::memmove(token, done.text() + begin_, open);
      std::memset(token - Buffer::PADDING, ' ', Buffer::PADDING);
      if (done.capacity() > front_ + size_) (void)done.reserve(front_ + size_);
      begin_ = front_ - open;
      searched_ = end_ = front_;  // the open token holds no cut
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
    readAnything_ = true;
    searched_ = end_;
    end_ += static_cast<std::size_t>(got);
    std::memset(text() + end_, ' ', Buffer::PADDING);  // the end of the stream ends a token
    return true;
  }

  int fd_;
  std::size_t size_;
  std::size_t front_;
  std::array<Buffer, 2> buffers_;
  std::size_t current_ = 0;       // the data: text()[begin_, end_)
  std::size_t begin_ = front_;    // the first byte not yet handed out
  std::size_t complete_ = begin_;  // the whole tokens handed out end here
  std::size_t end_ = begin_;
  std::size_t searched_ = begin_;  // [begin_, searched_) holds no cut
  bool atEnd_ = false;
  bool readAnything_ = false;
  int error_ = 0;
};

ScanOutcome scanStream(int fd, std::size_t size, std::size_t room, StandardOutput& out) {
  StreamReader input(fd, size, room);
  FieldBuffer fields(OUTPUT_SIZE, &out);
  std::string_view tokens;
  while (input.nextTokens(tokens) && !out.failed()) writeFieldsOf(tokens, fields);
  fields.spill();
  return ScanOutcome{input.error(), input.readAnything()};
}

// How a file is read: its size of read, the room after (or before) a block
// for the token still open, and the threads that scan it.
struct ScanPlan {
  bool atOffsets = false;  // a regular file, read in chunks with pread(2)
  std::size_t blockSize = READ_SIZE;
  unsigned workers = 0;

  std::size_t room() const { return std::clamp<std::size_t>(blockSize / 4, 1, OPEN_ROOM); }
};

// A regular file of more than one block is scanned on a few threads, where
// the machine has the processors; anything else is read as a stream.
ScanPlan planFor(int fd) {
  ScanPlan plan;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return plan;
  plan.atOffsets = true;
  const unsigned processors = std::thread::hardware_concurrency();
  if (static_cast<std::uintmax_t>(status.st_size) > plan.blockSize && processors > 1) {
    plan.workers = std::min(processors, MAX_THREADS) - 1;
  }
  return plan;
}

// Writes the fields of the report line, every consonant token of the file
// open on fd in order, right-aligned in its field.
ScanOutcome writeReportFields(int fd, const ScanPlan& plan, StandardOutput& out) {
  if (!plan.atOffsets) return scanStream(fd, plan.blockSize, plan.room(), out);
  ChunkedScan scan(fd, plan.blockSize, plan.room(), plan.workers);
  return scan.run(out);
}

int reportCannotOpen(StandardOutput& out) {
  out.write("File can not open!\n");
  (void)out.close();
  return 1;
}

}  // namespace

int main() {
  StandardOutput out;
  const int fd = ::open(INPUT_NAME, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return reportCannotOpen(out);

  ScanOutcome outcome;
  try {
    outcome = writeReportFields(fd, planFor(fd), out);
  } catch (const std::bad_alloc&) {
    outcome.error = ENOMEM;
  }
  ::close(fd);
  // A file that opens but cannot be read at all, such as a directory, is one
  // that cannot be opened as far as the user is concerned.
  if (outcome.error != 0 && !outcome.readAnything) return reportCannotOpen(out);

  out.write("\n");
  int status = out.close() ? 0 : 1;
  if (outcome.error != 0) {
    std::fprintf(stderr, "consonant_scan: %s: %s\n", INPUT_NAME, std::strerror(outcome.error));
    status = 1;
  }
  return status;
}
