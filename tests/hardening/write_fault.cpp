// Preloaded into the demo by the tests: makes one write to standard output
// fail with EIO, as a terminal that hiccups would, once the file named by
// TONEKIT_FAIL_NEXT_WRITE exists (the file is removed when it fires). Every
// other write goes through unchanged.
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

extern "C" ssize_t write(int fd, const void* bytes, size_t length) {
  using Write = ssize_t (*)(int, const void*, size_t);
  static const Write next = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
  static const char* const trigger = getenv("TONEKIT_FAIL_NEXT_WRITE");
  if (fd == STDOUT_FILENO && length > 0 && trigger != nullptr && unlink(trigger) == 0) {
    errno = EIO;
    return -1;
  }
  return next(fd, bytes, length);
}
