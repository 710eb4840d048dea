// Preloaded into a program under test (LD_PRELOAD) to make reading fail
// partway through a file, as a failing disk would: in a file whose name ends
// in FAIL_READ_NAME, the bytes from offset FAIL_READ_AFTER on cannot be read.
// A read(2) gives the bytes before that offset, and any read that starts at
// or past it fails with EIO.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

using ReadFunction = ssize_t (*)(int, void*, size_t);

bool namesTheFile(int fd, const char* name) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  std::array<char, PATH_MAX> path{};
  const ssize_t length = ::readlink(link, path.data(), path.size() - 1);
  if (length <= 0) return false;
  const std::string_view target(path.data(), static_cast<std::size_t>(length));
  return target.ends_with(name);
}

// How many of count bytes at offset may be read from fd: all of them in
// another file; -1 when the read must fail.
ssize_t readable(int fd, size_t count, off_t offset) {
  const char* name = std::getenv("FAIL_READ_NAME");
  const char* after = std::getenv("FAIL_READ_AFTER");
  if (name == nullptr || after == nullptr || offset < 0 || !namesTheFile(fd, name)) {
    return static_cast<ssize_t>(count);
  }
  const auto limit = static_cast<off_t>(std::strtoull(after, nullptr, 10));
  if (offset >= limit) return -1;
  return static_cast<ssize_t>(std::min<off_t>(static_cast<off_t>(count), limit - offset));
}

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
  static const auto realRead = reinterpret_cast<ReadFunction>(::dlsym(RTLD_NEXT, "read"));
  const ssize_t allowed = readable(fd, count, ::lseek(fd, 0, SEEK_CUR));
  if (allowed < 0) {
    errno = EIO;
    return -1;
  }
  return realRead(fd, buffer, static_cast<size_t>(allowed));
}
