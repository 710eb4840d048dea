// Preloaded into a program under test (LD_PRELOAD) to keep the size of every
// write(2) to standard output that writes anything: a line of text each, in
// the file that RECORD_WRITES names.  What a write gives is what is kept, so
// that the sizes add up to the output.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

using WriteFunction = ssize_t (*)(int, const void*, size_t);

}  // namespace

extern "C" ssize_t write(int fd, const void* buffer, size_t count) {
  static const auto realWrite = reinterpret_cast<WriteFunction>(::dlsym(RTLD_NEXT, "write"));
  const ssize_t written = realWrite(fd, buffer, count);
  if (fd == STDOUT_FILENO && written > 0) {
    static const int record = [] {
      const char* path = std::getenv("RECORD_WRITES");
      return path == nullptr ? -1 : ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    }();
    char line[32];
    const int size = std::snprintf(line, sizeof line, "%zd\n", written);
    if (record >= 0 && size > 0) (void)realWrite(record, line, static_cast<size_t>(size));
  }
  return written;
}
