// Fuzz input presented as a file that the code under test opens by name: an
// anonymous in-memory file, reachable as /proc/self/fd/N, rewritten for every
// input; and a stdio stream that collects what is written to it.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

class MemoryFile {
 public:
  MemoryFile() : fd_(::memfd_create("fuzz-input", MFD_CLOEXEC)) {
    if (fd_ < 0) std::abort();
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~MemoryFile() { ::close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // Replaces the file's content; gives the name to open it by.
  const char* hold(std::string_view content) {
    if (::ftruncate(fd_, 0) != 0) std::abort();
    std::size_t done = 0;
    while (done < content.size()) {
      const ssize_t n = ::pwrite(fd_, content.data() + done, content.size() - done,
                                 static_cast<off_t>(done));
      if (n <= 0) std::abort();
      done += static_cast<std::size_t>(n);
    }
    return path_.c_str();
  }

 private:
  int fd_;
  std::string path_;
};

// A FILE* whose output ends up in a string.
class CapturedStream {
 public:
  CapturedStream() : stream_(::open_memstream(&buffer_, &size_)) {
    if (stream_ == nullptr) std::abort();
  }
  ~CapturedStream() {
    if (stream_ != nullptr) std::fclose(stream_);
    std::free(buffer_);
  }
  CapturedStream(const CapturedStream&) = delete;
  CapturedStream& operator=(const CapturedStream&) = delete;

  std::FILE* stream() const { return stream_; }

  // Closes the stream and gives everything written to it.
  std::string take() {
    std::fclose(stream_);
    stream_ = nullptr;
    return {buffer_, size_};
  }

 private:
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* stream_;
};

// The first two bytes of a whole-input fuzz case choose the read size, from 1
// to 512 bytes, so that words and runs straddle reads at every offset.
inline std::size_t takeBlockSize(const std::uint8_t*& data, std::size_t& size) {
  if (size < 2) return 1;
  const std::size_t blockSize = 1 + ((std::size_t{data[0]} << 8 | data[1]) % 512);
  data += 2;
  size -= 2;
  return blockSize;
}

#define FUZZ_CHECK(condition)                                             \
  do {                                                                    \
    if (!(condition)) {                                                   \
      std::fprintf(stderr, "check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
      std::abort();                                                       \
    }                                                                     \
  } while (false)
