// The SND_TONE value that makes Linux's PC speaker driver program the same
// timer divisor as the emulated speaker. Pure.
#pragma once

#include <cstdint>

namespace platform::sound {

// The driver divides its own timer clock by the value (integer division) and
// switches the speaker off for any value outside this range.
inline constexpr std::uint32_t kKernelTimerClockHz = 1193182;
inline constexpr std::int32_t kKernelLowestToneHz = 21;
inline constexpr std::int32_t kKernelHighestToneHz = 32766;

struct KernelTone {
  // The SND_TONE value; 0 when the tone lies outside what the driver plays.
  std::int32_t hz = 0;
  // The driver's divisor, 1193182 / hz, is the one asked for. Ten of the
  // divisors the speaker routine programs (for 33, 41, 57, 82, 121, 173, 209,
  // 363, 519 and 627 Hz) have no such value; they get the nearest divisor,
  // one off, which is under a cent (0.053 % at most) sharp or flat.
  bool exact = false;
};

// The value for timer channel 2's divisor (0 counts as 65536). The driver
// divisor it gives is the one wanted or, where none does, the nearest (on a
// tie, the one above: the smaller error in pitch). Of the values in range
// that give it, the largest: the tone's own frequency rounded down, for a
// device named by path that takes the value as Hz.
KernelTone KernelToneFor(std::uint16_t divisor);

// The divisor the driver programs for a SND_TONE value in its range.
constexpr std::uint32_t KernelDivisor(std::int32_t hz) {
  return kKernelTimerClockHz / static_cast<std::uint32_t>(hz);
}

}  // namespace platform::sound
