// Preloaded into a program under test (LD_PRELOAD) to make its standard
// output take nothing, as a device can that is full without saying so: every
// write(2) and writev(2) to descriptor 1 returns 0, and writes elsewhere go
// through.
#include <dlfcn.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

using WriteFunction = ssize_t (*)(int, const void*, size_t);
using WritevFunction = ssize_t (*)(int, const iovec*, int);

}  // namespace

extern "C" ssize_t write(int fd, const void* buffer, size_t count) {
  static const auto realWrite = reinterpret_cast<WriteFunction>(::dlsym(RTLD_NEXT, "write"));
  if (fd == STDOUT_FILENO) return 0;
  return realWrite(fd, buffer, count);
}

extern "C" ssize_t writev(int fd, const iovec* pieces, int count) {
  static const auto realWritev = reinterpret_cast<WritevFunction>(::dlsym(RTLD_NEXT, "writev"));
  if (fd == STDOUT_FILENO) return 0;
  return realWritev(fd, pieces, count);
}
