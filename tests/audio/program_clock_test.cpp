// The program clock against simulated devices: on the wall clock without
// one, at the stream's pace with one, and on through a stall.
#include "platform/sound/program_clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/sound/square_wave.h"

namespace platform::sound {
namespace {

constexpr std::int64_t kBuffer = 512;
constexpr std::int64_t kBufferUs = kBuffer * 1'000'000 / kSampleRateHz;  // 10666

TEST(ProgramClock, WithoutADeviceIsTheWallClockFromZero) {
  ProgramClock clock(5'000'000);
  EXPECT_EQ(clock.Now(5'000'000), 0);
  EXPECT_EQ(clock.Now(5'250'000), 250'000);
  EXPECT_EQ(clock.Now(5'100'000), 250'000);  // never back, whatever it is told
}

// A device taking a buffer every period_us (or bursts of `burst` buffers
// every burst * period_us), queried every 250 µs for a minute.
struct Device {
  const char* name;
  std::int64_t period_us;
  int burst;
};

TEST(ProgramClock, KeepsThePaceOfTheStream) {
  for (const Device& device : std::vector<Device>{{"disk driver, 6.7% fast", 10'000, 1},
                                                  {"on time", kBufferUs, 1},
                                                  {"7% slow", 11'413, 1},
                                                  {"two buffers at a time", kBufferUs, 2}}) {
    SCOPED_TRACE(device.name);
    const std::int64_t t0 = 1'000'000;
    ProgramClock clock(t0);
    clock.Follow(t0);
    ProgramClock::Stream stream{0, t0, 0};
    std::int64_t previous = clock.Now(t0, stream);
    std::int64_t next_callback = t0 + device.period_us * device.burst;
    std::int64_t largest_step = 0;
    for (std::int64_t wall = t0; wall < t0 + 60'000'000; wall += 250) {
      while (wall >= next_callback) {
        stream = {stream.frames + kBuffer * device.burst, next_callback, 0};
        next_callback += device.period_us * device.burst;
      }
      const std::int64_t now = clock.Now(wall, stream);
      ASSERT_GE(now, previous);
      largest_step = std::max(largest_step, now - previous);
      previous = now;
      // Never behind the frames taken, nor ahead by more than the time
      // between callbacks.
      const std::int64_t stream_us = UsAtSample(stream.frames);
      ASSERT_GE(now, stream_us - 1);
      ASSERT_LE(now, stream_us + device.period_us * device.burst + 1);
    }
    // A step of the clock stays well under the platform's 20 ms of slack.
    EXPECT_LE(largest_step, kBufferUs);
  }
}

// A program sleeping by the rule to deadlines on the clock of a device
// taking 3 ms buffers faster, as fast as, or slower than the wall clock:
// each wait ends less than a buffer late (the time a change may be late and
// still be placed exactly), and a deadline costs a handful of wake-ups.
TEST(ProgramClock, SleepsEndWithinABufferOfTheirDeadlines) {
  constexpr std::int64_t kSmall = 144;
  constexpr std::int64_t kSmallUs = kSmall * 1'000'000 / kSampleRateHz;  // 3000
  for (const std::int64_t period_us : {2'000, 3'000, 4'000}) {
    SCOPED_TRACE(period_us);
    const std::int64_t t0 = 1'000'000;
    ProgramClock clock(t0);
    clock.Follow(t0);
    ProgramClock::Stream stream{0, t0, 0};
    std::int64_t next_callback = t0 + period_us;
    std::int64_t wall = t0, latest = 0, wakes = 0;
    // Notes of uneven lengths, from 7 ms to 493 ms.
    std::int64_t deadline = clock.Now(wall, stream);
    for (int note = 0; note < 200; ++note) {
      deadline += 7'000 + note * 37'113 % 486'000;
      for (std::int64_t last = -1;;) {
        const std::int64_t now = clock.Now(wall, stream);
        const std::int64_t wait = SleepStepUs(now, deadline, last);
        if (wait == 0) {
          latest = std::max(latest, now - deadline);
          break;
        }
        last = now;
        ++wakes;
        wall += wait;
        while (wall >= next_callback) {
          stream = {stream.frames + kSmall, next_callback, 0};
          next_callback += period_us;
        }
      }
    }
    EXPECT_LT(latest, kSmallUs);
    // Mostly 10 ms sleeps through a note, and a few to close in on its end.
    EXPECT_LT(wakes, (wall - t0) / 10'000 + 200 * 12);
  }
}

TEST(ProgramClock, RunsOnThroughAStallAndFollowsAgainAfterIt) {
  const std::int64_t t0 = 0;
  ProgramClock clock(t0);
  clock.Follow(t0);
  ProgramClock::Stream stream{0, t0, 0};
  std::int64_t wall = t0;
  // Ten buffers on time.
  for (int i = 1; i <= 10; ++i) {
    wall = i * kBufferUs;
    stream = {i * kBuffer, wall, 0};
    clock.Now(wall, stream);
  }
  const std::int64_t before = clock.Now(wall, stream);
  EXPECT_EQ(clock.Generation(), 0u);
  // No callback for half a second: the clock goes on at wall speed.
  EXPECT_EQ(clock.Now(wall + 200'000, stream) - before, 200'000);
  EXPECT_EQ(clock.Now(wall + 500'000, stream) - before, 500'000);
  // Callbacks come back, the first one reporting the stall.
  wall += 500'000;
  stream = {11 * kBuffer, wall, 1};
  const std::int64_t resumed = clock.Now(wall, stream);
  EXPECT_GE(resumed, before + 500'000);
  EXPECT_LE(resumed, before + 500'000 + 1);
  EXPECT_EQ(clock.Generation(), 1u);  // what was stamped before is stale
  // And follows them again: a buffer later it is a buffer on.
  stream = {12 * kBuffer, wall + kBufferUs, 1};
  EXPECT_NEAR(static_cast<double>(clock.Now(wall + kBufferUs, stream) - resumed), kBufferUs, 21);
  EXPECT_EQ(clock.Generation(), 1u);
  // A program time now goes to the frame the stream is at.
  EXPECT_NEAR(static_cast<double>(clock.StreamFrame(clock.Now(wall + kBufferUs, stream))), 12 * kBuffer, 1);
}

TEST(ProgramClock, OpeningAndClosingTheDeviceDoNotMoveIt) {
  ProgramClock clock(0);
  EXPECT_EQ(clock.Now(30'000), 30'000);
  clock.Follow(30'000);
  // The stream starts at frame 0, reported at the moment of Follow.
  const std::int64_t opened = clock.Now(30'000, {0, 30'000, 0});
  EXPECT_NEAR(static_cast<double>(opened), 30'000, 21);
  EXPECT_NEAR(static_cast<double>(clock.StreamFrame(opened)), 0, 1);
  const std::int64_t later = clock.Now(40'000, {480, 40'000, 0});
  EXPECT_NEAR(static_cast<double>(later), 40'000, 21);
  clock.Release(45'000);
  EXPECT_EQ(clock.Now(45'000), later);  // from where it was, on the wall clock
  EXPECT_EQ(clock.Now(55'000), later + 10'000);
}

}  // namespace
}  // namespace platform::sound
