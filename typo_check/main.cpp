// typo_check: points at the words of a text that look like typing errors.
//
// For each file named on the command line, in order, announces the file and
// prints every word (a run of non-whitespace bytes) that holds five or more
// characters in a row other than those of LOWER_VOWELS, followed by "#"; a
// file that cannot be opened or read gets an error line instead.  Every run
// ends with a two-line closing banner.  Characters are compared as byte
// values; no locale is consulted.
//
// The scan reads each file in 1 MiB blocks, a second thread reading ahead
// in a large file, and classifies the bytes 64 at a time into bit masks; a
// word can only be wrong where the mask of counted bytes holds five set bits
// in a row, so most words are never looked at one by one.  Only the words
// around such runs are picked out and tested with isWordWrong, which works
// on the same masks.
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
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <thread>

#if defined(__SSE2__) && !defined(TYPO_CHECK_SCALAR_SCAN)
#include <immintrin.h>
#define TYPO_CHECK_SSE2 1
#endif

namespace {

// The characters that end a run; every other byte extends it.
constexpr std::string_view LOWER_VOWELS = "aeiou.,";
constexpr std::size_t OUTPUT_SIZE = 256 * 1024;
// Reads of 1 MiB: a block handed from the reading thread to the scan costs a
// wake-up, which takes tens of microseconds on some machines.
constexpr std::size_t READ_SIZE = 1024 * 1024;
constexpr std::size_t OPEN_ROOM = 64 * 1024;  // in front of a block, for the word still open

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

  // Writes word followed by "#\n".  A word shorter than 62 bytes is copied
  // as one fixed block of 64 bytes, a few vector moves in place of a call to
  // memcpy, so the 64 bytes from the word's start must be readable.
  void writeMarked(std::string_view word) {
    if (word.size() < 62 && OUTPUT_SIZE - used_ >= 64) {
      char* to = buffer_.get() + used_;
      std::memcpy(to, word.data(), 64);
      std::memcpy(to + word.size(), "#\n", 2);
      used_ += word.size() + 2;
      return;
    }
    writeMarkedSlowly(word);
  }

  // Message lines are flushed before the program waits for input (every
  // read and every open) and at exit, rather than one by one: a reader of
  // the output sees each line before the program can stall, and a report
  // of many lines costs one write per block instead of one per line.
  void flush() {
    writeOut(std::string_view(buffer_.get(), used_));
    used_ = 0;
  }

  // False when any write has failed, after saying so on standard error.
  bool close() {
    flush();
    if (error_ == 0) return true;
    std::fprintf(stderr, "typo_check: write error: %s\n", std::strerror(error_));
    return false;
  }

 private:
  [[gnu::noinline]] void writeMarkedSlowly(std::string_view word) {
    write(word);
    write("#\n");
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
  // grown for a giant word shrinks back to its size first.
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

// A file read in blocks, handed out as runs of whole words.  One InputFile
// serves every file of the run.  The word still open at the end of a block
// is moved in front of the next block, where there is room for it; a longer
// word grows in its own block instead, block by block, with realloc, which
// moves a large block's pages rather than copying them, so a giant word
// costs about its own size.
class InputFile {
 public:
  explicit InputFile(std::size_t blockSize = READ_SIZE)
      : blockSize_(blockSize), blocks_(blockSize, std::min(blockSize / 4, OPEN_ROOM)) {}
  ~InputFile() { close(); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens path and reads its first block, so that a name that opens but
  // cannot be read (a directory) fails here.  False when either fails.
  bool open(const char* path) {
    close();
    fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return false;
    struct stat status {};
    blocks_.begin(fd_, ::fstat(fd_, &status) == 0 && S_ISREG(status.st_mode) &&
                           static_cast<std::uintmax_t>(status.st_size) > blockSize_);
    atEnd_ = false;
    error_ = 0;
    if (!readMore() && error_ != 0) {
      close();
      return false;
    }
    return true;
  }

  void close() {
    blocks_.stop();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (current_ != nullptr) blocks_.recycle(current_);
    current_ = nullptr;
    begin_ = complete_ = end_ = searched_ = blocks_.front();
  }

  // Sets words to the next run of whole words: it ends just after a
  // whitespace byte, or with the file; the bytes around it read as
  // whitespace for 64 bytes' worth of classification.  False at the end of
  // the file, and on a read error, after which error() tells why; a word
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
        complete_ = end_;  // the last word of a file that does not end in whitespace
        break;
      }
    }
    words = std::string_view(text() + begin_, complete_ - begin_);
    return true;
  }

  int error() const { return error_; }

 private:
  char* text() const { return current_ != nullptr ? current_->buffer.text() : nullptr; }

  // Adds the next block of the file to the word still open; false at the
  // end of the file or on error.  A word too long for the memory left is a
  // read error (ENOMEM).
  bool readMore() {
    if (fd_ < 0 || atEnd_) return false;
    BlockReader::Block* block = blocks_.next();
    if (block->got <= 0) {
      error_ = block->error;
      atEnd_ = true;
      blocks_.recycle(block);
      return false;
    }
    const auto size = static_cast<std::size_t>(block->got);
    const std::size_t front = blocks_.front();
    if (const std::size_t open = end_ - begin_; open <= front) {
      char* word = block->buffer.text() + front - open;
      if (open != 0) std::memcpy(word, text() + begin_, open);
      std::memset(word - Buffer::PADDING, ' ', Buffer::PADDING);
      if (current_ != nullptr) blocks_.recycle(current_);
      current_ = block;
      begin_ = front - open;
      searched_ = front;  // the open word holds no whitespace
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
    std::memset(text() + end_, ' ', Buffer::PADDING);  // the end of the file ends a word
    return true;
  }

  std::size_t blockSize_;
  int fd_ = -1;
  BlockReader blocks_;
  BlockReader::Block* current_ = nullptr;  // the data: text()[begin_, end_)
  std::size_t begin_ = blocks_.front();    // the first byte not yet handed out
  std::size_t complete_ = begin_;          // the whole words handed out end here
  std::size_t end_ = begin_;
  std::size_t searched_ = begin_;  // [begin_, searched_) holds no whitespace
  bool atEnd_ = true;
  int error_ = 0;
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

// Writes each wrong word of words, a run of whole words as InputFile hands
// them out, followed by "#".  Only a word in which the masks show five
// counted bytes in a row is picked out and tested.
template <Classifier classifyBlock>
void reportWrongWordsWith(std::string_view words, StandardOutput& out) {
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
                                                                StandardOutput& out) {
  reportWrongWordsWith<classifyAvx2>(words, out);
}
#endif

// Scans with AVX2 where the processor has it, else with the build's default.
void reportWrongWords(std::string_view words, StandardOutput& out) {
#ifdef TYPO_CHECK_SSE2
  static const bool hasAvx2 = __builtin_cpu_supports("avx2");
  if (hasAvx2) return reportWrongWordsAvx2(words, out);
#endif
  reportWrongWordsWith<classify>(words, out);
}

// Writes every wrong word of file, in file order, each followed by "#".
void ParseOneFile(InputFile& file, StandardOutput& out) {
  std::string_view words;
  for (;;) {
    out.flush();  // the lines so far, before the program waits for input
    if (!file.nextWords(words)) return;
    reportWrongWords(words, out);
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  StandardOutput out;
  InputFile file;
  if (argc <= 1) out.write("You must enter name and address of file\n");
  for (int i = 1; i < argc; ++i) {
    const char* name = argv[i];
    out.flush();
    if (!file.open(name)) {
      out.write("error opening file ");
      out.write(name);
      out.write("\n");
      continue;
    }
    out.write("success on opening file ");
    out.write(name);
    out.write(". searching...\n");
    ParseOneFile(file, out);
    if (file.error() != 0) {
      // The words before the failure have been reported; the run goes on.
      std::fprintf(stderr, "typo_check: %s: %s\n", name, std::strerror(file.error()));
    }
    file.close();
  }
  out.write("End of typo check program\nOrlisk, DZ, MPB ;)) \n");
  return out.close() ? 0 : 1;
}
