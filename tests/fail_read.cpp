// Preloaded into a program under test (LD_PRELOAD) to make a read fail
// partway through a file, as a failing disk would: once FAIL_READ_AFTER
// bytes have been read from a file whose name ends in FAIL_READ_NAME, every
// further read of it fails with EIO.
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

std::array<std::size_t, 1024> bytesRead{};

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
  static const auto realRead = reinterpret_cast<ReadFunction>(::dlsym(RTLD_NEXT, "read"));
  const char* name = std::getenv("FAIL_READ_NAME");
  const char* after = std::getenv("FAIL_READ_AFTER");
  if (name == nullptr || after == nullptr || fd < 0 ||
      static_cast<std::size_t>(fd) >= bytesRead.size() || !namesTheFile(fd, name)) {
    return realRead(fd, buffer, count);
  }
  std::size_t& done = bytesRead[static_cast<std::size_t>(fd)];
  const auto limit = static_cast<std::size_t>(std::strtoull(after, nullptr, 10));
  if (done >= limit) {
    errno = EIO;
    return -1;
  }
  const ssize_t n = realRead(fd, buffer, std::min(count, limit - done));
  if (n > 0) done += static_cast<std::size_t>(n);
  return n;
}
