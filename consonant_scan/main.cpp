// consonant_scan: finds the pieces of a text that are written without vowels.
//
// Reads "Error_find.txt" from the current directory as whitespace-separated
// words, cuts every word into tokens at the characters of WORD_DELIMITERS
// (punctuation, digits and quotes), and prints, on one line, every token of
// five or more bytes none of which is a lowercase vowel or an uppercase
// letter, each right-aligned in a field of 10 columns with nothing between the
// fields.  Characters are compared as byte values; no locale is consulted.
//
// The scan reads the file in 1 MiB blocks, a second thread reading ahead,
// and classifies the bytes 64 at a time into bit masks; a token can only be
// printed where the mask of consonant characters holds five set bits in a
// row followed by a byte that cuts the token, so most words are never looked
// at one by one.  Only the words around such runs go through splitWord and
// the consonant test.  Tokens never cross a delimiter, so a word longer than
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
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <thread>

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
// Reads of 1 MiB: a block handed from the reading thread to the scan costs a
// wake-up, which takes tens of microseconds on some machines.
constexpr std::size_t READ_SIZE = 1024 * 1024;
constexpr std::size_t OPEN_ROOM = 64 * 1024;  // in front of a block, for the token still open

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

// What the backward search below looks for: whitespace, or any byte that
// cuts a token (whitespace or a delimiter).
constexpr std::uint64_t spaces(const Masks& masks) {
  return masks.space;
}
constexpr std::uint64_t cuts(const Masks& masks) {
  return masks.space | masks.delimiter;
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

// A token is reported when it holds five or more bytes and every one of them
// is a consonant character: anything but a lowercase vowel or an uppercase
// letter, counted byte by byte whatever the encoding.  The token is
// classified 64 bytes at a time, so the 63 bytes after it must be readable.
// Whether the token passes is worked out without a branch on its bytes,
// which the scan could not predict.
template <Classifier classifyBlock = classify>
bool isConsonantToken(std::string_view token) {
  std::uint64_t others = 0;
  for (std::size_t i = 0; i < token.size(); i += 64) {
    const std::size_t length = std::min<std::size_t>(64, token.size() - i);
    const std::uint64_t inToken =
        length < 64 ? (std::uint64_t{1} << length) - 1 : ~std::uint64_t{0};
    others |= ~classifyBlock(token.data() + i).consonant & inToken;
  }
  return static_cast<int>(token.size() >= MIN_TOKEN_LENGTH) & static_cast<int>(others == 0);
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

// A file read into blocks, in file order, one read(2) each.  A regular file
// of more than one block is read on a second thread, a few blocks ahead of
// the caller, so that the kernel's copy of the coming blocks overlaps the
// scan of this one; a read of a regular file never blocks for long, so the
// thread always soon comes to rest.  Anything else (a pipe, a terminal) is
// read on the calling thread, when the next block is asked for.
class BlockReader {
 public:
  struct Block {
    Buffer buffer;  // the data read starts at front()
    ssize_t got;    // the bytes read, 0 at the end of the file, -1 on error
    int error;      // the reason of a failed read
  };

  // Blocks of size bytes, each with room for front bytes in front of it.
  BlockReader(std::size_t size, std::size_t front) : size_(size), front_(front) {
    for (Block& block : blocks_) {
      if (!block.buffer.reserve(front + size)) throw std::bad_alloc();
      free_.push(&block);
    }
  }
  ~BlockReader() { stop(); }
  BlockReader(const BlockReader&) = delete;
  BlockReader& operator=(const BlockReader&) = delete;

  std::size_t front() const { return front_; }

  // Reads fd from its current offset, on a second thread when inBackground
  // and there is a second processor to run it.
  void begin(int fd, bool inBackground) {
    stop();
    fd_ = fd;
    if (inBackground && std::thread::hardware_concurrency() > 1) {
      thread_ = std::thread([this] { readAhead(); });
    }
  }

  // The next block of the file, waited for; the caller holds it until it
  // hands it back with recycle().
  Block* next() {
    if (!thread_.joinable()) {
      Block* block = free_.pop();
      readInto(*block);
      return block;
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return read_.size() > 0; });
    return read_.pop();
  }

  // Hands back a block taken with next(), to be read into again.  A block
  // grown for a giant token shrinks back to its size first.
  void recycle(Block* block) {
    if (block->buffer.capacity() > front_ + size_) (void)block->buffer.reserve(front_ + size_);
    {
      const std::lock_guard lock(mutex_);
      free_.push(block);
    }
    changed_.notify_all();
  }

  // Ends the thread, after the read under way.  The blocks read ahead and
  // not taken stay with the reader.
  void stop() {
    if (!thread_.joinable()) return;
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
    stopping_ = false;
    while (read_.size() > 0) free_.push(read_.pop());
  }

 private:
  static constexpr std::size_t RING = 3;

  // Blocks in the order they were put in.
  class Queue {
   public:
    std::size_t size() const { return size_; }
    void push(Block* block) { blocks_[(first_ + size_++) % RING] = block; }
    Block* pop() {
      Block* block = blocks_[first_];
      first_ = (first_ + 1) % RING;
      --size_;
      return block;
    }

   private:
    std::array<Block*, RING> blocks_{};
    std::size_t first_ = 0;
    std::size_t size_ = 0;
  };

  void readInto(Block& block) {
    do {
      block.got = ::read(fd_, block.buffer.text() + front_, size_);
    } while (block.got < 0 && errno == EINTR);
    block.error = block.got < 0 ? errno : 0;
  }

  // The thread: reads into the blocks handed back, in turn, until the end
  // of the file, a read error or stop().
  void readAhead() {
    for (;;) {
      Block* block = nullptr;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return stopping_ || free_.size() > 0; });
        if (stopping_) return;
        block = free_.pop();
      }
      readInto(*block);
      {
        const std::lock_guard lock(mutex_);
        read_.push(block);
      }
      changed_.notify_all();
      if (block->got <= 0) return;
    }
  }

  std::size_t size_;
  std::size_t front_;
  int fd_ = -1;
  std::array<Block, RING> blocks_{};
  Queue free_;  // the blocks to read into; under mutex_ while the thread runs
  Queue read_;  // the blocks read and not yet taken; likewise
  bool stopping_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
};

// A file read in blocks, handed out as stretches of whole tokens: each ends
// with a byte that cuts a token, whitespace or a delimiter, so that a word
// longer than a block comes in pieces that split into the same tokens as
// the word would.  The token still open at the end of a block is moved in
// front of the next block, where there is room for it; a longer token grows
// in its own block instead, block by block, with realloc, which moves a
// large block's pages rather than copying them, so a giant token costs
// about its own size.
class WordReader {
 public:
  explicit WordReader(const char* path, std::size_t blockSize = READ_SIZE)
      : fd_(::open(path, O_RDONLY | O_CLOEXEC)),
        blocks_(blockSize, std::min(blockSize / 4, OPEN_ROOM)) {
    if (fd_ < 0) return;
    struct stat status {};
    blocks_.begin(fd_, ::fstat(fd_, &status) == 0 && S_ISREG(status.st_mode) &&
                           static_cast<std::uintmax_t>(status.st_size) > blockSize);
  }
  ~WordReader() {
    blocks_.stop();
    if (fd_ >= 0) ::close(fd_);
  }
  WordReader(const WordReader&) = delete;
  WordReader& operator=(const WordReader&) = delete;

  bool isOpen() const { return fd_ >= 0; }

  // Sets tokens to the next stretch of whole tokens: it ends just after a
  // byte that cuts a token, or with the file; the bytes around it read as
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
        complete_ = end_;  // the last token of a file that does not end in a cut
        break;
      }
    }
    tokens = std::string_view(text() + begin_, complete_ - begin_);
    return true;
  }

  int error() const { return error_; }
  bool readAnything() const { return readAnything_; }

 private:
  char* text() const { return current_ != nullptr ? current_->buffer.text() : nullptr; }

  // Adds the next block of the file to the token still open; false at the
  // end of the file or on error.  A token too long for the memory left is a
  // read error (ENOMEM).
  bool readMore() {
    if (!isOpen() || atEnd_) return false;
    BlockReader::Block* block = blocks_.next();
    if (block->got <= 0) {
      error_ = block->error;
      atEnd_ = true;
      blocks_.recycle(block);
      return false;
    }
    const auto size = static_cast<std::size_t>(block->got);
    const std::size_t front = blocks_.front();
    readAnything_ = true;
    if (const std::size_t open = end_ - begin_; open <= front) {
      char* token = block->buffer.text() + front - open;
      if (open != 0) std::memcpy(token, text() + begin_, open);
      std::memset(token - Buffer::PADDING, ' ', Buffer::PADDING);
      if (current_ != nullptr) blocks_.recycle(current_);
      current_ = block;
      begin_ = front - open;
      searched_ = front;  // the open token holds no cut
      end_ = front + size;
    } else {
      Buffer& buffer = current_->buffer;
      if (buffer.capacity() - end_ < size && !buffer.reserve(2 * buffer.capacity())) {
        error_ = ENOMEM;
        atEnd_ = true;
        blocks_.recycle(block);
        return false;
      }
      std::memcpy(buffer.text() + end_, block->buffer.text() + front, size);
      blocks_.recycle(block);
      searched_ = end_;
      end_ += size;
    }
    std::memset(text() + end_, ' ', Buffer::PADDING);  // the end of the file ends a token
    return true;
  }

  int fd_;
  BlockReader blocks_;
  BlockReader::Block* current_ = nullptr;  // the data: text()[begin_, end_)
  std::size_t begin_ = blocks_.front();    // the first byte not yet handed out
  std::size_t complete_ = begin_;          // the whole tokens handed out end here
  std::size_t end_ = begin_;
  std::size_t searched_ = begin_;  // [begin_, searched_) holds no cut
  bool atEnd_ = false;
  bool readAnything_ = false;
  int error_ = 0;
};

// Standard output, written through a buffer of its own.  The reason of the
// first failed write is kept, so that the run can say why it failed; after
// it nothing more is written.
class StandardOutput {
 public:
  explicit StandardOutput(int fd = STDOUT_FILENO) : fd_(fd), buffer_(new char[OUTPUT_SIZE]) {}

  void write(std::string_view bytes) {
    if (OUTPUT_SIZE - used_ < bytes.size()) {
      flush();
      if (bytes.size() > OUTPUT_SIZE) return writeOut(bytes);
    }
    std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
  }

  // Writes token right-aligned in its field when wanted.  A token that fits
  // is copied as fixed blocks of 16 bytes, a few vector moves in place of
  // calls to memcpy, and kept or dropped by how far the buffer moves on, with
  // no branch on wanted; the 16 bytes from the token's start must be
  // readable.
  void writeFieldIf(bool wanted, std::string_view token) {
    if (token.size() <= FIELD_PADDING.size() && OUTPUT_SIZE - used_ >= 32) {
      char* to = buffer_.get() + used_;
      std::memcpy(to, "                ", 16);
      std::memcpy(to + FIELD_PADDING.size() - token.size(), token.data(), 16);
      used_ += FIELD_PADDING.size() * std::size_t{wanted};
      return;
    }
    if (wanted) writeFieldSlowly(token);
  }

  // Flushes; false when any write has failed, after saying so on standard error.
  bool close() {
    flush();
    if (error_ == 0) return true;
    std::fprintf(stderr, "consonant_scan: write error: %s\n", std::strerror(error_));
    return false;
  }

 private:
  [[gnu::noinline]] void writeFieldSlowly(std::string_view token) {
    if (token.size() < FIELD_PADDING.size()) write(FIELD_PADDING.substr(token.size()));
    write(token);
  }

  void flush() {
    writeOut(std::string_view(buffer_.get(), used_));
    used_ = 0;
  }

  void writeOut(std::string_view bytes) {
    while (!bytes.empty() && error_ == 0) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n >= 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
      } else if (errno != EINTR) {
        error_ = errno;
      }
    }
  }

  int fd_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  int error_ = 0;
};

// Writes the fields of the consonant tokens of text, a stretch of whole
// tokens as WordReader hands them out.  Only a word in which the masks show
// five consonant characters in a row, ending a token, is picked out, cut
// and judged; a word longer than text is cut and judged piece by piece.
template <Classifier classifyBlock>
void writeFieldsOfWith(std::string_view tokens, StandardOutput& out) {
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
              : findSpace<classifyBlock>(text, i + 60, size);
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
                                                             StandardOutput& out) {
  writeFieldsOfWith<classifyAvx2>(tokens, out);
}
#endif

// Scans with AVX2 where the processor has it, else with the build's default.
void writeFieldsOf(std::string_view tokens, StandardOutput& out) {
#ifdef CONSONANT_SCAN_SSE2
  static const bool hasAvx2 = __builtin_cpu_supports("avx2");
  if (hasAvx2) return writeFieldsOfAvx2(tokens, out);
#endif
  writeFieldsOfWith<classify>(tokens, out);
}

// Writes the fields of the report line: every consonant token of input, in
// order, right-aligned in its field.
void writeReportFields(WordReader& input, StandardOutput& out) {
  std::string_view tokens;
  while (input.nextTokens(tokens)) writeFieldsOf(tokens, out);
}

int reportCannotOpen(StandardOutput& out) {
  out.write("File can not open!\n");
  out.close();
  return 1;
}

}  // namespace

int main() {
  StandardOutput out;
  WordReader input(INPUT_NAME);
  if (!input.isOpen()) return reportCannotOpen(out);

  writeReportFields(input, out);
  // A file that opens but cannot be read at all, such as a directory, is one
  // that cannot be opened as far as the user is concerned.
  if (input.error() != 0 && !input.readAnything()) return reportCannotOpen(out);

  out.write("\n");
  int status = out.close() ? 0 : 1;
  if (input.error() != 0) {
    std::fprintf(stderr, "consonant_scan: %s: %s\n", INPUT_NAME, std::strerror(input.error()));
    status = 1;
  }
  return status;
}
