// Preloaded into a program under test (LD_PRELOAD) to show that it never
// starts a thread: the first pthread_create ends the run at once, with a line
// on standard error and exit status 99.
#include <pthread.h>
#include <unistd.h>

extern "C" int pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) {
  static const char message[] = "pthread_create called\n";
  (void)!::write(STDERR_FILENO, message, sizeof message - 1);
  ::_exit(99);
}
