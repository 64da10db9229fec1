// The machine's monotonic clock, for the hosts, their tests and the
// measurements: one definition, so every reading is on the same clock.
#pragma once

#include <time.h>

#include <cstdint>

namespace platform {

// CLOCK_MONOTONIC in microseconds. Async-signal-safe: clock_gettime is, and
// this keeps no state, so the exit paths in signal handlers may call it.
inline std::int64_t MonotonicUs() noexcept {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return std::int64_t{t.tv_sec} * 1'000'000 + t.tv_nsec / 1000;
}

}  // namespace platform
