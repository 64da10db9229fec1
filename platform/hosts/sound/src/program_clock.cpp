// The clock between callbacks is the frames taken so far plus the wall time
// since the last callback: it runs at wall speed and takes a small step
// whenever the device turns out faster or slower, so over any stretch it
// keeps the stream's pace and never drifts from it.
#include "platform/sound/program_clock.h"

#include <algorithm>

#include "platform/sound/square_wave.h"

namespace platform::sound {

void ProgramClock::Follow(std::int64_t wall_us, std::int64_t frames) {
  offset_frames_ = SampleAtUs(Now(wall_us)) - frames;
  stalls_seen_ = 0;
  following_ = true;
}

void ProgramClock::Release(std::int64_t wall_us) {
  free_base_us_ = last_us_;
  free_base_wall_us_ = wall_us;
  following_ = false;
}

std::int64_t ProgramClock::Now(std::int64_t wall_us, const Stream& stream) {
  std::int64_t now = 0;
  if (!following_) {
    now = free_base_us_ + (wall_us - free_base_wall_us_);
  } else {
    const std::int64_t since_callback_us = std::max<std::int64_t>(0, wall_us - stream.wall_us);
    if (stream.stalls != stalls_seen_) {
      // Callbacks came back after a stall, through which the clock ran on
      // the wall clock: go on from where it got to.
      stalls_seen_ = stream.stalls;
      offset_frames_ = SampleAtUs(last_us_) - stream.frames - SampleAtUs(since_callback_us);
      ++generation_;
    }
    now = UsAtSample(stream.frames + offset_frames_) + since_callback_us;
  }
  now = std::max(now, last_us_);
  last_us_ = now;
  return now;
}

std::int64_t ProgramClock::StreamFrame(std::int64_t at_us) const {
  return SampleAtUs(at_us) - offset_frames_;
}

std::int64_t SleepStepUs(std::int64_t now_us, std::int64_t deadline_us, std::int64_t last_us) {
  constexpr std::int64_t kMinSleepUs = 200;
  constexpr std::int64_t kStalledClockSleepUs = 1000;
  constexpr std::int64_t kMaxSleepUs = 10'000;
  if (now_us >= deadline_us) return 0;
  // Two thirds of what is left: a clock up to half again as fast as the
  // wall clock (a device that fast) is at the deadline by the end of it at
  // the latest, so a wait ends late by no more than the shortest sleep, well
  // within the one buffer a change may be late and still be placed exactly.
  const std::int64_t left = deadline_us - now_us;
  const std::int64_t wait = std::clamp(left - left / 3, kMinSleepUs, kMaxSleepUs);
  return now_us == last_us ? std::max(wait, kStalledClockSleepUs) : wait;
}

Placement PlacementFor(std::int64_t buffer_frames) {
  // A wake-up this late has been seen with the machine's every core busy
  // (4 ms).
  constexpr std::int64_t kLateWakeUs = 5000;
  // Between the program's look at the clock and its change reaching the
  // queue, a callback may start; and the clock's µs round to frames.
  constexpr std::int64_t kGuardFrames = 8;
  return {SquareWave::kKernelHalfWidth + kGuardFrames, UsAtSample(buffer_frames) + kLateWakeUs};
}

}  // namespace platform::sound
