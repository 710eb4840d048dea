// typo_check: points at the words of a text that look like typing errors.
//
// For each file named on the command line, in order, announces the file and
// prints every word (a run of non-whitespace bytes) that holds five or more
// characters in a row other than those of LOWER_VOWELS, followed by "#"; a
// file that cannot be opened or read gets an error line instead.  Every run
// ends with a two-line closing banner.  Characters are compared as byte
// values; no locale is consulted.
//
// Exit status: 0, unless standard output cannot be written; then 1.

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

// The characters that end a run; every other byte extends it.
constexpr std::string_view LOWER_VOWELS = "aeiou.,";
constexpr int MAX_RUN = 4;  // one more counted character in a row makes a word wrong
constexpr std::size_t BLOCK_SIZE = 256 * 1024;

// What a byte is, looked up once per byte.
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

bool hasClass(char c, unsigned char byteClass) {
  return (BYTE_CLASS[static_cast<unsigned char>(c)] & byteClass) != 0;
}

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

  // Ends a message line: its line end, after which the line is flushed.
  void endLine() {
    write("\n");
    flush();
  }

  // False when any write has failed, after saying so on standard error.
  bool close() {
    flush();
    if (error_ == 0) return true;
    std::fprintf(stderr, "typo_check: write error: %s\n", std::strerror(error_));
    return false;
  }

 private:
  void flush() {
    if (error_ == 0 && std::fflush(stream_) != 0) error_ = errno;
  }

  std::FILE* stream_;
  int error_ = 0;
};

// A file read as whitespace-separated words, one block at a time.  One
// InputFile serves every file of the run, so its buffers grow once; a word
// that straddles two blocks is carried over in a string that keeps its storage.
class InputFile {
 public:
  explicit InputFile(std::size_t blockSize = BLOCK_SIZE) : block_(blockSize) {}
  ~InputFile() { close(); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens path and reads its first block, so that a name that opens but
  // cannot be read (a directory) fails here.  False when either fails.
  bool open(const char* path) {
    close();
    fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return false;
    atEnd_ = false;
    error_ = 0;
    if (!fill() && error_ != 0) {
      close();
      return false;
    }
    return true;
  }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    pos_ = end_ = 0;
  }

  // Sets word to the next word, which stays valid until the next call.
  // Returns false at the end of the file, and on a read error, after which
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
    return true;
  }

  int fd_ = -1;
  std::vector<char> block_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::string carried_;
  bool atEnd_ = true;
  int error_ = 0;
};

// True when word holds more than MAX_RUN counted characters in a row.
bool isWordWrong(std::string_view word) {
  int run = 0;
  for (char c : word) {
    run = hasClass(c, RESETS_RUN) ? 0 : run + 1;
    if (run > MAX_RUN) return true;
  }
  return false;
}

// Writes every wrong word of file, in file order, each followed by "#".
void ParseOneFile(InputFile& file, StandardOutput& out) {
  std::string_view word;
  while (file.next(word)) {
    if (!isWordWrong(word)) continue;
    out.write(word);
    out.write("#");
    out.endLine();
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  std::setvbuf(stdout, nullptr, _IOFBF, BLOCK_SIZE);
  StandardOutput out;
  InputFile file;
  if (argc <= 1) {
    out.write("You must enter name and address of file");
    out.endLine();
  }
  for (int i = 1; i < argc; ++i) {
    const char* name = argv[i];
    if (!file.open(name)) {
      out.write("error opening file ");
      out.write(name);
      out.endLine();
      continue;
    }
    out.write("success on opening file ");
    out.write(name);
    out.write(". searching...");
    out.endLine();
    ParseOneFile(file, out);
    if (file.error() != 0) {
      // The words before the failure have been reported; the run goes on.
      std::fprintf(stderr, "typo_check: %s: %s\n", name, std::strerror(file.error()));
    }
    file.close();
  }
  out.write("End of typo check program\nOrlisk, DZ, MPB ;)) ");
  out.endLine();
  return out.close() ? 0 : 1;
}
