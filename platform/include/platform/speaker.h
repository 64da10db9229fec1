// The PC speaker behind timer channel 2, and the millisecond delay.
#pragma once

#include <cstdint>

namespace platform {

// The timer's input clock, and the constant the speaker routine divides by.
inline constexpr std::uint32_t kTimerClockHz = 1193182;
inline constexpr std::uint32_t kDivisorDividend = 1193180;
inline constexpr std::uint16_t kLowestToneHz = 19;

// Programs the timer with divisor 1193180 div hz and gates the speaker on;
// below 19 Hz nothing changes.
void SpeakerOn(std::uint16_t frequency_hz);
void SpeakerOff();

// Returns after duration_ms milliseconds of program time; 0 returns at once.
void WaitMs(std::uint16_t duration_ms);

}  // namespace platform
