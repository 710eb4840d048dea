// Defines open, close, read, write and writev for the executable, which then calls
// them in place of the C library's: each serves the held file and the output
// from memory, and hands every other call on to the next definition (the C
// library's, or a sanitizer's that checks the buffer and then calls it).
#include "memory_io.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace memory_io {
namespace {

template <typename Function>
Function next(const char* name) {
  void* found = ::dlsym(RTLD_NEXT, name);
  if (found == nullptr) std::abort();
  return reinterpret_cast<Function>(found);
}

using Open = int (*)(const char*, int, ...);
using Close = int (*)(int);
using Read = ssize_t (*)(int, void*, size_t);
using Write = ssize_t (*)(int, const void*, size_t);

struct HeldFile {
  std::string path;  // an empty file of the system's, for open() and fstat() to find
  std::string text;
  std::optional<std::size_t> failFrom;
  int fd = -1;  // the descriptor last opened on path, whose reads are served
  std::size_t at = 0;
};

HeldFile& held() {
  static HeldFile file;
  return file;
}

struct Output {
  int fd = -1;
  std::string bytes;
  std::vector<std::size_t> sizes;
};

Output& written() {
  static Output output;
  return output;
}

}  // namespace

const char* hold(std::string_view text, std::optional<std::size_t> failFrom) {
  HeldFile& file = held();
  if (file.path.empty()) {
    // An anonymous file, which nothing has to remove, however the process ends.
    const int fd = ::memfd_create("held-input", MFD_CLOEXEC);
    if (fd < 0) std::abort();
    file.path = "/proc/self/fd/" + std::to_string(fd);
  }
  file.text.assign(text);
  file.failFrom = failFrom;
  return file.path.c_str();
}

int outputFd() {
  Output& output = written();
  if (output.fd < 0) output.fd = next<Open>("open")("/dev/null", O_WRONLY | O_CLOEXEC);
  if (output.fd < 0) std::abort();
  return output.fd;
}

void clearOutput() {
  written().bytes.clear();
  written().sizes.clear();
}

const std::string& output() {
  return written().bytes;
}
const std::vector<std::size_t>& writeSizes() {
  return written().sizes;
}

}  // namespace memory_io

using memory_io::held;
using memory_io::next;
using memory_io::written;

extern "C" int open(const char* path, int flags, ...) {
  static const auto nextOpen = next<memory_io::Open>("open");
  mode_t mode = 0;
  if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, unsigned));
    va_end(arguments);
  }
  const int fd = nextOpen(path, flags, mode);
  if (fd >= 0 && !held().path.empty() && held().path == path) {
    held().fd = fd;
    held().at = 0;
  }
  return fd;
}

extern "C" int close(int fd) {
  static const auto nextClose = next<memory_io::Close>("close");
  if (fd >= 0 && fd == held().fd) held().fd = -1;
  return nextClose(fd);
}

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
  static const auto nextRead = next<memory_io::Read>("read");
  memory_io::HeldFile& file = held();
  if (fd < 0 || fd != file.fd) return nextRead(fd, buffer, count);
  if (file.failFrom && file.at >= *file.failFrom) {
    errno = EIO;
    return -1;
  }
  const std::size_t end = std::min(file.text.size(), file.failFrom.value_or(file.text.size()));
  const std::size_t size = std::min(count, end - std::min(file.at, end));
  if (size != 0) std::memcpy(buffer, file.text.data() + file.at, size);
  file.at += size;
  return static_cast<ssize_t>(size);
}

extern "C" ssize_t writev(int fd, const iovec* pieces, int count) {
  using Writev = ssize_t (*)(int, const iovec*, int);
  static const auto nextWritev = next<Writev>("writev");
  memory_io::Output& output = written();
  if (fd < 0 || fd != output.fd) return nextWritev(fd, pieces, count);
  std::size_t size = 0;
  for (int i = 0; i < count; ++i) {
    output.bytes.append(static_cast<const char*>(pieces[i].iov_base), pieces[i].iov_len);
    size += pieces[i].iov_len;
  }
  output.sizes.push_back(size);
  return static_cast<ssize_t>(size);
}

extern "C" ssize_t write(int fd, const void* buffer, size_t count) {
  static const auto nextWrite = next<memory_io::Write>("write");
  memory_io::Output& output = written();
  if (fd < 0 || fd != output.fd) return nextWrite(fd, buffer, count);
  output.bytes.append(static_cast<const char*>(buffer), count);
  output.sizes.push_back(count);
  return static_cast<ssize_t>(count);
}
