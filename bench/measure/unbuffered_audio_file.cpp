// Preloaded into the demo by the measurement program, never shipped: SDL's
// disk audio driver writes its file through stdio, which holds 4 KiB before
// writing anything, so the file would show the stream only in lumps of 43 ms.
// Unbuffered, each buffer the device takes is in the file at once, and its
// arrival can be timed. Only the file named by SDL_DISKAUDIOFILE is touched.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using OpenFunction = FILE* (*)(const char*, const char*);

OpenFunction Next(const char* name) {
  void* symbol = dlsym(RTLD_NEXT, name);
  OpenFunction f = nullptr;
  static_assert(sizeof f == sizeof symbol);
  std::memcpy(&f, &symbol, sizeof f);
  return f;
}

FILE* Unbuffered(FILE* file, const char* path) {
  const char* audio_file = std::getenv("SDL_DISKAUDIOFILE");
  if (file != nullptr && path != nullptr && audio_file != nullptr && std::strcmp(path, audio_file) == 0) {
    std::setvbuf(file, nullptr, _IONBF, 0);
  }
  return file;
}

}  // namespace

extern "C" {

FILE* fopen(const char* path, const char* mode) {
  static const OpenFunction next = Next("fopen");
  return Unbuffered(next(path, mode), path);
}

FILE* fopen64(const char* path, const char* mode) {
  static const OpenFunction next = Next("fopen64");
  return Unbuffered(next(path, mode), path);
}

}  // extern "C"
