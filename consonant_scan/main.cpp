// consonant_scan: finds the pieces of a text that are written without vowels.
//
// Reads "Error_find.txt" from the current directory as whitespace-separated
// words, cuts every word into tokens at the characters of WORD_DELIMITERS
// (punctuation, digits and quotes), and prints, on one line, every token of
// five or more bytes none of which is a lowercase vowel or an uppercase
// letter, each right-aligned in a field of 10 columns with nothing between the
// fields.  Characters are compared as byte values; no locale is consulted.
//
// Exit status: 0 after a scan of the whole file; 1 when the file cannot be
// opened or read, or when standard output cannot be written.

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The characters that cut a word into tokens.  Only membership counts.
constexpr std::string_view WORD_DELIMITERS = " ,;:.\"!?()0123456789'\n";
static_assert(WORD_DELIMITERS.size() == 22);

constexpr const char* INPUT_NAME = "Error_find.txt";
constexpr std::size_t MIN_TOKEN_LENGTH = 5;
constexpr std::string_view FIELD_PADDING = "          ";  // a field is 10 columns
constexpr std::size_t BLOCK_SIZE = 256 * 1024;

// What a byte is, looked up once per byte.  Space and line feed both end a
// word and cut a token, which is moot: a word never holds them.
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

bool hasClass(char c, unsigned char byteClass) {
  return (BYTE_CLASS[static_cast<unsigned char>(c)] & byteClass) != 0;
}

// Cuts word into its tokens, the maximal runs of bytes that are not in
// WORD_DELIMITERS, left to right.  The list is refilled for every word so that
// its storage is kept; its views point into word and live no longer than it.
void splitWord(std::string_view word, std::vector<std::string_view>& tokens) {
  tokens.clear();
  std::size_t pos = 0;
  for (;;) {
    while (pos < word.size() && hasClass(word[pos], DELIMITER)) ++pos;
    if (pos == word.size()) return;
    const std::size_t start = pos;
    while (pos < word.size() && !hasClass(word[pos], DELIMITER)) ++pos;
    tokens.push_back(word.substr(start, pos - start));
  }
}

// A token is reported when it holds five or more bytes and every one of them
// is a consonant character: anything but a lowercase vowel or an uppercase
// letter, counted byte by byte whatever the encoding.
bool isConsonantToken(std::string_view token) {
  if (token.size() < MIN_TOKEN_LENGTH) return false;
  for (char c : token) {
    if (hasClass(c, NOT_CONSONANT)) return false;
  }
  return true;
}

// Reads a file as whitespace-separated words, one block at a time.  A word
// that straddles two blocks is carried over in a string that keeps its
// storage, so once the buffers have grown no word costs an allocation.
class WordReader {
 public:
  explicit WordReader(const char* path, std::size_t blockSize = BLOCK_SIZE)
      : fd_(::open(path, O_RDONLY | O_CLOEXEC)), block_(blockSize) {}
  ~WordReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  WordReader(const WordReader&) = delete;
  WordReader& operator=(const WordReader&) = delete;

  bool isOpen() const { return fd_ >= 0; }

  // Sets word to the next word, which stays valid until the next call.
  // Returns false at the end of the input, and on a read error, after which
  // error() tells why; a word cut short by a read error is not returned.
  bool next(std::string_view& word) {
    carried_.clear();
    for (;;) {
      if (pos_ == end_ && !fill()) {
        if (carried_.empty() || error_ != 0) return false;
        word = carried_;  // the last word of a file that does not end in whitespace
        return true;
      }
      if (carried_.empty()) {
        while (pos_ < end_ && hasClass(block_[pos_], SPACE)) ++pos_;
        if (pos_ == end_) continue;
      }
      const std::size_t start = pos_;
      while (pos_ < end_ && !hasClass(block_[pos_], SPACE)) ++pos_;
      const std::string_view piece(block_.data() + start, pos_ - start);
      if (pos_ < end_) {  // the word ends inside this block
        if (carried_.empty()) {
          word = piece;
        } else {
          carried_.append(piece);
          word = carried_;
        }
        return true;
      }
      carried_.append(piece);
    }
  }

  int error() const { return error_; }
  bool readAnything() const { return readAnything_; }

 private:
  bool fill() {
    pos_ = end_ = 0;
    if (atEnd_) return false;
    ssize_t n = 0;
    do {
      n = ::read(fd_, block_.data(), block_.size());
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
      if (n < 0) error_ = errno;
      atEnd_ = true;
      return false;
    }
    end_ = static_cast<std::size_t>(n);
    readAnything_ = true;
    return true;
  }

  int fd_;
  std::vector<char> block_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::string carried_;
  bool atEnd_ = false;
  bool readAnything_ = false;
  int error_ = 0;
};

// Standard output (or another stdio stream) through stdio's buffer.  The
// reason of the first failed write is kept here, since stdio drops its buffer
// and forgets errno once a write has failed.
class StandardOutput {
 public:
  explicit StandardOutput(std::FILE* stream = stdout) : stream_(stream) {}

  void write(std::string_view bytes) {
    if (error_ == 0 && std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size()) {
      error_ = errno;
    }
  }

  // Flushes; false when any write has failed, after saying so on standard error.
  bool close() {
    if (error_ == 0 && std::fflush(stream_) != 0) error_ = errno;
    if (error_ == 0) return true;
    std::fprintf(stderr, "consonant_scan: write error: %s\n", std::strerror(error_));
    return false;
  }

 private:
  std::FILE* stream_;
  int error_ = 0;
};

// Writes the fields of the report line: every consonant token of input, in
// order, right-aligned in its field.
void writeReportFields(WordReader& input, StandardOutput& out) {
  std::vector<std::string_view> tokens;
  std::string_view word;
  while (input.next(word)) {
    splitWord(word, tokens);
    for (std::string_view token : tokens) {
      if (!isConsonantToken(token)) continue;
      if (token.size() < FIELD_PADDING.size()) {
        out.write(FIELD_PADDING.substr(token.size()));
      }
      out.write(token);
    }
  }
}

int reportCannotOpen(StandardOutput& out) {
  out.write("File can not open!\n");
  out.close();
  return 1;
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOFBF, BLOCK_SIZE);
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
