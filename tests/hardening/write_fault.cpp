// Preloaded into the demo by the tests: makes one write to the terminal on
// standard output (through any descriptor of it) fail with EIO, as a
// terminal that hiccups would, once the file named by
// TONEKIT_FAIL_NEXT_WRITE exists (the file is removed when it fires). Every
// other write goes through unchanged.
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool SameFileAsStandardOutput(int fd) {
  if (fd == STDOUT_FILENO) return true;
  struct stat out {
  }, other{};
  return fstat(STDOUT_FILENO, &out) == 0 && fstat(fd, &other) == 0 && S_ISCHR(out.st_mode) &&
         S_ISCHR(other.st_mode) && out.st_rdev == other.st_rdev;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* bytes, size_t length) {
  using Write = ssize_t (*)(int, const void*, size_t);
  static const Write next = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
  static const char* const trigger = getenv("TONEKIT_FAIL_NEXT_WRITE");
  if (length > 0 && trigger != nullptr && SameFileAsStandardOutput(fd) && unlink(trigger) == 0) {
    errno = EIO;
    return -1;
  }
  return next(fd, bytes, length);
}
