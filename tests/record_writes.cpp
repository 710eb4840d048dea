// Preloaded into a program under test (LD_PRELOAD) to keep the size of every
// write(2) and writev(2) to standard output that writes anything: a line of
// text each, in the file that RECORD_WRITES names.  What a write gives is
// what is kept, so that the sizes add up to the output.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

using WriteFunction = ssize_t (*)(int, const void*, size_t);
using WritevFunction = ssize_t (*)(int, const iovec*, int);

const auto realWrite = reinterpret_cast<WriteFunction>(::dlsym(RTLD_NEXT, "write"));

ssize_t record(int fd, ssize_t written) {
  if (fd == STDOUT_FILENO && written > 0) {
    static const int file = [] {
      const char* path = std::getenv("RECORD_WRITES");
      return path == nullptr ? -1 : ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    }();
    char line[32];
    const int size = std::snprintf(line, sizeof line, "%zd\n", written);
    if (file >= 0 && size > 0) (void)realWrite(file, line, static_cast<size_t>(size));
  }
  return written;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* buffer, size_t count) {
  return record(fd, realWrite(fd, buffer, count));
}

extern "C" ssize_t writev(int fd, const iovec* pieces, int count) {
  static const auto realWritev = reinterpret_cast<WritevFunction>(::dlsym(RTLD_NEXT, "writev"));
  return record(fd, realWritev(fd, pieces, count));
}
