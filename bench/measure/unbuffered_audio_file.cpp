// Preloaded into the demo by the measurement program, never shipped: SDL's
// disk audio driver writes its file through stdio, which holds 4 KiB before
// writing anything, so the file would show the stream only in lumps of 43 ms.
// Unbuffered, each buffer the device takes is in the file at once, and its
// arrival can be timed. Only the file named by SDL_DISKAUDIOFILE is touched.
//
// With TONEKIT_MEASURE_BUFFER_FRAMES set, the audio device is also opened
// with buffers of that many frames instead of the program's own, so one
// build can be measured at several buffer sizes side by side.
//
// With TONEKIT_MEASURE_STEADY_DISK set, the disk driver keeps the wall
// clock's pace as a sound card's crystal does: it sleeps a whole number of
// milliseconds after each buffer it writes, so its period is that sleep plus
// the write and the wake-up, and it falls behind the wall clock by that much
// every buffer. Its sleeps (on SDL's audio thread only) then end at
// absolute deadlines one sleep apart instead.
#include <SDL.h>
#include <dlfcn.h>
#include <pthread.h>
#include <time.h>

#include <cerrno>
#include <cstdint>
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

std::int64_t Ns(const timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

timespec Timespec(std::int64_t ns) {
  return {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

bool OnSdlAudioThread() {
  thread_local const bool audio = [] {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return std::strncmp(name, "SDLAudio", 8) == 0;
  }();
  return audio;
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

int nanosleep(const timespec* request, timespec* remaining) {
  using SleepFunction = int (*)(const timespec*, timespec*);
  static const auto next = Next<SleepFunction>("nanosleep");
  static const bool steady = std::getenv("TONEKIT_MEASURE_STEADY_DISK") != nullptr;
  if (!steady || request == nullptr || !OnSdlAudioThread()) return next(request, remaining);
  thread_local std::int64_t deadline_ns = 0;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // From the first sleep on, each ends one request after the one before;
  // after a stall of more than a second the schedule starts again.
  const std::int64_t now_ns = Ns(now);
  if (deadline_ns == 0 || now_ns - deadline_ns > 1'000'000'000) deadline_ns = now_ns;
  deadline_ns += Ns(*request);
  const timespec until = Timespec(deadline_ns);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
  if (remaining != nullptr) *remaining = {};
  return 0;
}

}  // extern "C"
