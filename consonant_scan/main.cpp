// consonant_scan: finds the pieces of a text that are written without vowels.
//
// Reads "Error_find.txt" from the current directory as whitespace-separated
// words, cuts every word into tokens at the characters of WORD_DELIMITERS
// (punctuation, digits and quotes), and prints, on one line, every token of
// five or more bytes none of which is a lowercase vowel or an uppercase
// letter, each right-aligned in a field of 10 columns with nothing between the
// fields.  Characters are compared as byte values; no locale is consulted.
//
// One thread reads the file front to back with read(2), a block at a time,
// into one buffer; the token still open at the end of a block is carried into
// the next.  The fast path classifies the bytes 64 at a time into bit masks
// and passes over every stretch that holds no five consonant characters in a
// row ending a token, since no token there can be printed; each word around
// such a run is cut by splitWord and its tokens are judged by the consonant
// test, which decides.  Tokens never cross a delimiter, so a word longer than
// a block is cut and judged in pieces that end at one.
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
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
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
// How far from a run of consonant characters the scan looks for the ends of
// the word around it.
constexpr std::size_t WORD_REACH = 256;
constexpr std::string_view FIELD_PADDING = "          ";  // a field is 10 columns
constexpr std::size_t READ_SIZE = 256 * 1024;             // one read(2) of the input
constexpr std::size_t OUTPUT_SIZE = 256 * 1024;           // fields gathered for one write(2)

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

// A word's tokens, left to right, as views into the word: the list holds
// as long as the word does.
using TokenList = std::vector<std::string_view>;

bool isDelimiter(char c) {
  return (BYTE_CLASS[static_cast<unsigned char>(c)] & DELIMITER) != 0;
}

// Fills tokens with the tokens of word: its maximal runs of bytes that are
// not in WORD_DELIMITERS, left to right.  The caller keeps the list from word
// to word, so that cutting a word allocates nothing once the list has room.
// Reads nothing outside word; the empty word has no tokens.
void splitWord(std::string_view word, TokenList& tokens) {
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
// The count has no branch on the bytes, which the scan could not predict.
bool isConsonantToken(std::string_view token) {
  std::size_t count = 0;
  for (const char c : token) {
    count += (BYTE_CLASS[static_cast<unsigned char>(c)] & NOT_CONSONANT) == 0 ? 1U : 0U;
  }
  return count >= token.size() && count >= MIN_TOKEN_LENGTH;
}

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
    std::fprintf(stderr, "consonant_scan: write error: %s\n", std::strerror(error_));
    return false;
  }

 private:
  int fd_;
  int error_ = 0;
};

// The fields of the report line, gathered so that a long report costs one
// write per block rather than one per token.
class FieldBuffer {
 public:
  explicit FieldBuffer(StandardOutput& out) : out_(out), fields_(new char[OUTPUT_SIZE]) {}

  // Adds token right-aligned in its field when wanted.  A token that fits
  // is copied as fixed blocks of 16 bytes, a few vector moves in place of
  // calls to memcpy, and kept or dropped by how far the buffer moves on, with
  // no branch on wanted; the 16 bytes from the token's start must be
  // readable, as they are in the reader's buffer.
  void writeFieldIf(bool wanted, std::string_view token) {
    if (token.size() <= FIELD_PADDING.size() && OUTPUT_SIZE - used_ >= 32) {
      char* to = fields_.get() + used_;
      std::memcpy(to, "                ", 16);
      std::memcpy(to + FIELD_PADDING.size() - token.size(), token.data(), 16);
      used_ += FIELD_PADDING.size() * std::size_t{wanted};
      return;
    }
    if (wanted) writeFieldSlowly(token);
  }

  void flush() {
    out_.write(std::string_view(fields_.get(), used_));
    used_ = 0;
  }

  bool failed() const { return out_.failed(); }

 private:
  [[gnu::noinline]] void writeFieldSlowly(std::string_view token) {
    const std::string_view padding =
        FIELD_PADDING.substr(std::min(token.size(), FIELD_PADDING.size()));
    const std::size_t size = padding.size() + token.size();
    if (OUTPUT_SIZE - used_ < size) {
      flush();
      if (size > OUTPUT_SIZE) {  // a giant token goes straight through
        out_.write(padding);
        out_.write(token);
        return;
      }
    }
    std::memcpy(fields_.get() + used_, padding.data(), padding.size());
    std::memcpy(fields_.get() + used_ + padding.size(), token.data(), token.size());
    used_ += size;
  }

  StandardOutput& out_;
  std::unique_ptr<char[]> fields_;
  std::size_t used_ = 0;
};

// The input, read front to back with read(2), a block at a time, into one
// buffer, and handed out as stretches of whole tokens: each ends just after
// a byte that cuts a token (whitespace or a delimiter), or with the input,
// so that a word longer than a block comes in pieces that split into the
// same tokens as the word would.  The token still open at the end of the
// data is moved to the front of the buffer before the next read; a longer
// token makes it grow, with realloc, which moves a large buffer's pages
// rather than copying them, so that a giant token costs about its own size.
// Whitespace stands on either side of the data, so that the 64-byte
// classification may overrun either end.
class TokenReader {
 public:
  TokenReader(int fd, std::size_t readSize) : fd_(fd), readSize_(readSize) {
    if (!reserve(2 * readSize_)) throw std::bad_alloc();
  }

  // Sets tokens to the next stretch of whole tokens; the byte before it
  // cuts a token.  False at the end of the input and on a read error, after
  // which error() tells why; a token cut short by a read error is not
  // handed out.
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
        complete_ = end_;  // the last token of an input that does not end in a cut
        break;
      }
    }
    tokens = std::string_view(text() + begin_, complete_ - begin_);
    return true;
  }

  int error() const { return error_; }
  bool readAnything() const { return readAnything_; }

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

  // Reads the next block after the token still open; false at the end of
  // the input or on error.  A token too long for the memory left is a read
  // error (ENOMEM).
  bool readMore() {
    if (atEnd_) return false;
    const std::size_t open = end_ - begin_;
    if (begin_ != 0) std::memmove(text(), text() + begin_, open);
    begin_ = complete_ = 0;
    searched_ = end_ = open;                   // the open token holds no cut
    std::memset(text() + end_, ' ', PADDING);  // in case the input ends here
    if (capacity_ - open < readSize_) {
      if (!reserve(std::max(2 * capacity_, open + readSize_))) {
        error_ = ENOMEM;
        atEnd_ = true;
        return false;
      }
    } else if (capacity_ > 2 * readSize_ && open <= readSize_) {
      (void)reserve(2 * readSize_);  // a giant token is over: give its memory back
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
    readAnything_ = true;
    end_ += static_cast<std::size_t>(got);
    std::memset(text() + end_, ' ', PADDING);  // the end of the input ends a token
    return true;
  }

  int fd_;
  std::size_t readSize_;
  std::unique_ptr<char, Free> storage_;
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;     // the data not yet handed out: text()[begin_, end_)
  std::size_t complete_ = 0;  // the whole tokens handed out end here
  std::size_t end_ = 0;
  std::size_t searched_ = 0;  // [begin_, searched_) holds no cut
  bool atEnd_ = false;
  bool readAnything_ = false;
  int error_ = 0;
};

// Writes the fields of the consonant tokens of text, a stretch of whole
// tokens in the reader's buffer.  Only a word (or the piece of one that
// lies in text) in which the masks show five consonant characters in a row,
// ending a token, is picked out; splitWord cuts it and the consonant test
// judges each of its tokens.
template <Classifier classifyBlock>
void writeConsonantFieldsWith(std::string_view tokens, TokenList& list, FieldBuffer& fields) {
  const char* text = tokens.data();
  const std::size_t size = tokens.size();
  std::size_t judged = 0;  // the tokens before it have been judged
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
      // or end inside a word, at a cut): its ends are mostly in the same
      // block.  A word that reaches further than WORD_REACH from the run is
      // cut instead at the delimiters around the run, so that the cost of a
      // giant word does not grow with every run in it.
      const auto hitBit = static_cast<unsigned>(std::countr_zero(runEnds)) + 4;
      const std::size_t hit = i - 4 + hitBit;
      std::uint64_t spaceBefore = masks.space & ((std::uint64_t{1} << hitBit) - 1);
      if (i == 0) spaceBefore &= ~std::uint64_t{0xf};  // the bytes before text
      const std::uint64_t spaceAfter = masks.space >> hitBit;
      std::size_t start = 0;  // text starts just after a cut
      if (spaceBefore != 0) {
        start = i - 4 + 64 - static_cast<std::size_t>(std::countl_zero(spaceBefore));
      } else if (i != 0) {
        const std::size_t from = hit > WORD_REACH ? hit - WORD_REACH : 0;
        const std::size_t lastSpace = findLast<spaces, classifyBlock>(text, from, i - 4);
        if (lastSpace != i - 4) {
          start = lastSpace + 1;
        } else if (from != 0) {
          const std::size_t lastCut = findLast<cuts, classifyBlock>(text, 0, hit - 4);
          if (lastCut != hit - 4) start = lastCut + 1;
        }
      }
      start = std::max(start, judged);
      std::size_t end = size;
      if (spaceAfter != 0) {
        end = std::min(size, hit + static_cast<std::size_t>(std::countr_zero(spaceAfter)));
      } else {
        const std::size_t to = std::min(size, hit + WORD_REACH);
        end = findFirst<spaces, classifyBlock>(text, i + 60, to);
        if (end == to && to != size) end = findFirst<cuts, classifyBlock>(text, hit + 1, size);
      }
      judged = end;
      splitWord(std::string_view(text + start, end - start), list);
      for (const std::string_view token : list) {
        fields.writeFieldIf(isConsonantToken(token), token);
      }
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
[[gnu::target("avx2"), gnu::flatten]] void writeConsonantFieldsAvx2(std::string_view tokens,
                                                                    TokenList& list,
                                                                    FieldBuffer& fields) {
  writeConsonantFieldsWith<classifyAvx2>(tokens, list, fields);
}
#endif

// Scans with AVX2 where the processor has it, else with the build's default.
void writeConsonantFields(std::string_view tokens, TokenList& list, FieldBuffer& fields) {
#ifdef CONSONANT_SCAN_SSE2
  static const bool hasAvx2 = __builtin_cpu_supports("avx2");
  if (hasAvx2) return writeConsonantFieldsAvx2(tokens, list, fields);
#endif
  writeConsonantFieldsWith<classify>(tokens, list, fields);
}

// Gathers the fields of every consonant token of input, in file order, for
// the caller to flush; gives the error that ended the scan (of a read, or
// ENOMEM), or 0.
int writeReportFields(TokenReader& input, FieldBuffer& fields) {
  TokenList list;
  std::string_view tokens;
  try {
    while (!fields.failed() && input.nextTokens(tokens)) writeConsonantFields(tokens, list, fields);
  } catch (const std::bad_alloc&) {
    return ENOMEM;  // a word of more tokens than the memory left can list
  }
  return input.error();
}

int reportCannotOpen(StandardOutput& out) {
  out.write("File can not open!\n");
  (void)out.close();
  return 1;
}

// Whether the file is the very one that standard output, of the status
// output when it is a regular file, writes to: scanning it would read the
// report back in and grow it until the disk is full.
bool isTheOutput(const struct stat& input, const struct stat* output) {
  return output != nullptr && S_ISREG(input.st_mode) && input.st_dev == output->st_dev &&
         input.st_ino == output->st_ino;
}

}  // namespace

int main() {
  StandardOutput out;
  // Before the open, which may be given descriptor 1 when it is closed.
  struct stat outputStatus {};
  const bool outputIsAFile =
      ::fstat(STDOUT_FILENO, &outputStatus) == 0 && S_ISREG(outputStatus.st_mode);
  const int fd = ::open(INPUT_NAME, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return reportCannotOpen(out);
  struct stat file {};
  if (::fstat(fd, &file) != 0 || S_ISDIR(file.st_mode)) {
    ::close(fd);
    return reportCannotOpen(out);
  }
  if (isTheOutput(file, outputIsAFile ? &outputStatus : nullptr)) {
    ::close(fd);
    std::fprintf(stderr, "consonant_scan: %s: input file is also the output\n", INPUT_NAME);
    return 1;
  }

  int error = 0;
  bool readAnything = true;
  try {
    TokenReader input(fd, READ_SIZE);  // the input, and the current word
    FieldBuffer fields(out);
    error = writeReportFields(input, fields);
    fields.flush();
    readAnything = input.readAnything();
  } catch (const std::bad_alloc&) {
    error = ENOMEM;
  }
  ::close(fd);
  // A file that opens but cannot be read at all is one that cannot be
  // opened, as far as the user is concerned.
  if (error != 0 && !readAnything) return reportCannotOpen(out);

  out.write("\n");
  int status = out.close() ? 0 : 1;
  if (error != 0 && !out.failed()) {
    std::fprintf(stderr, "consonant_scan: %s: %s\n", INPUT_NAME, std::strerror(error));
    status = 1;
  }
  return status;
}
