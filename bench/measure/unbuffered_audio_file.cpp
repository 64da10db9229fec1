// Preloaded into the demo by the measurement program, never shipped: SDL's
// disk audio driver writes its file through stdio, which holds 4 KiB before
// writing anything, so the file would show the stream only in lumps of 43 ms.
// Unbuffered, each buffer the device takes is in the file at once, and its
// arrival can be timed. Only the file named by SDL_DISKAUDIOFILE is touched.
//
// With TONEKIT_MEASURE_BUFFER_FRAMES set, the audio device is also opened
// with buffers of that many frames instead of the program's own, so one
// build can be measured at several buffer sizes side by side.
#include <SDL.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using OpenFunction = FILE* (*)(const char*, const char*);
using OpenDeviceFunction = SDL_AudioDeviceID (*)(const char*, int, const SDL_AudioSpec*, SDL_AudioSpec*, int);

template <typename Function>
Function Next(const char* name) {
  void* symbol = dlsym(RTLD_NEXT, name);
  Function f = nullptr;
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
  static const auto next = Next<OpenFunction>("fopen");
  return Unbuffered(next(path, mode), path);
}

FILE* fopen64(const char* path, const char* mode) {
  static const auto next = Next<OpenFunction>("fopen64");
  return Unbuffered(next(path, mode), path);
}

SDL_AudioDeviceID SDL_OpenAudioDevice(const char* device, int is_capture, const SDL_AudioSpec* desired,
                                      SDL_AudioSpec* obtained, int allowed_changes) {
  static const auto next = Next<OpenDeviceFunction>("SDL_OpenAudioDevice");
  SDL_AudioSpec spec = *desired;
  if (const char* frames = std::getenv("TONEKIT_MEASURE_BUFFER_FRAMES"); frames != nullptr) {
    const int n = std::atoi(frames);
    if (n > 0 && n <= 8192) spec.samples = static_cast<Uint16>(n);
  }
  return next(device, is_capture, &spec, obtained, allowed_changes);
}

}  // extern "C"
