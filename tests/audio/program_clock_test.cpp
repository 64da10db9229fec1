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

// A device and a program by the placement rule, simulated: every
// `period_us` the device's callback takes `burst` buffers, rendered through
// the square wave from the program's queue, and reports them to the clock.
// A change that reaches the wave after its place has passed is late.
class Placing {
 public:
  Placing(std::int64_t buffer, std::int64_t period_us, int burst)
      : buffer_(buffer), period_us_(period_us), burst_(burst), placement_(PlacementFor(buffer)) {
    clock_.Follow(wall_);
    next_callback_ = wall_ + period_us_ * burst_;
  }

  const Placement& Rule() const { return placement_; }
  std::int64_t Wall() const { return wall_; }
  std::int64_t Now() { return clock_.Now(wall_, stream_); }
  int Late() const { return source_.late; }

  // The wall clock moves on; the device calls back on the way.
  void Sleep(std::int64_t us) {
    const std::int64_t until = wall_ + us;
    while (next_callback_ <= until) {
      std::vector<float> out(static_cast<std::size_t>(buffer_ * burst_));
      wave_.Render(out, source_);
      callbacks_.push_back({stream_.frames, next_callback_});
      stream_ = {stream_.frames + buffer_ * burst_, next_callback_, 0};
      next_callback_ += period_us_ * burst_;
    }
    wall_ = until;
  }
  // A timed wait by the hosts' rule, the last wake-up (if it slept) late_us
  // late.
  void WaitUntil(std::int64_t deadline_us, std::int64_t late_us) {
    bool slept = false;
    for (std::int64_t now, last = -1, us;
         (us = SleepStepUs(now = Now(), deadline_us - placement_.wake_early_us, last)) > 0;) {
      last = now;
      Sleep(us);
      slept = true;
    }
    if (slept) Sleep(late_us);
  }
  // A change stamped at at_us; where it goes.
  std::int64_t Change(std::int64_t at_us, bool on) {
    const std::int64_t position = clock_.StreamFrame(at_us) + placement_.lead_frames;
    source_.queue.push_back({position, on, 2711});
    return position;
  }
  // When the device took the frame.
  std::int64_t TakenAt(std::int64_t frame) const {
    for (const auto& c : callbacks_) {
      if (frame >= c.first_frame && frame < c.first_frame + buffer_ * burst_) return c.wall_us;
    }
    return -1;
  }

 private:
  struct Source final : EventSource {
    explicit Source(const SquareWave& w) : wave(w) {}
    const SpeakerEvent* Peek() override { return queue.empty() ? nullptr : &queue.front(); }
    void Pop() override {
      if (queue.front().position < wave.Frontier()) ++late;
      queue.erase(queue.begin());
    }
    const SquareWave& wave;
    std::vector<SpeakerEvent> queue;
    int late = 0;
  };
  struct Callback {
    std::int64_t first_frame, wall_us;
  };

  std::int64_t buffer_, period_us_;
  int burst_;
  Placement placement_;
  std::int64_t wall_ = 1'000'000;
  ProgramClock clock_{wall_};
  ProgramClock::Stream stream_{0, wall_, 0};
  std::int64_t next_callback_;
  SquareWave wave_{kSpeakerAmplitude};
  Source source_{wave_};
  std::vector<Callback> callbacks_;
};

struct PlacingCase {
  const char* name;
  std::int64_t buffer;
  std::int64_t period_us;  // per buffer
  int burst;
  std::int64_t late_us;  // how late each timed wait's last wake-up comes
  bool exact;
};

// A sequence of notes and rests by timed waits: each change lands at its
// place as long as the wake-up is no later than the margin, on devices
// slower or faster than the wall clock, or taking two buffers at once.
TEST(Placement, TimedChangesLandAtTheirPlaceUpToTheMargin) {
  for (const PlacingCase& c : std::vector<PlacingCase>{
           {"144, disk driver's pace", 144, 3'120, 1, 0, true},
           {"144, 5 ms late", 144, 3'120, 1, 5'000, true},
           {"144, half again as fast, 3 ms late (4.5 on its clock)", 144, 2'000, 1, 3'000, true},
           {"144, two at once, 5 ms late", 144, 3'000, 2, 5'000, true},
           {"240, 5 ms late", 240, 5'000, 1, 5'000, true},
           {"240, 4 % slow, 5 ms late", 240, 5'200, 1, 5'000, true},
           {"288, two at once, 5 ms late", 288, 6'000, 2, 5'000, true},
           {"240, later than the margin", 240, 5'000, 1, 12'000, false}}) {
    SCOPED_TRACE(c.name);
    Placing sim(c.buffer, c.period_us, c.burst);
    sim.Sleep(50'000);
    std::int64_t timeline = sim.Now();
    std::int64_t previous = sim.Change(timeline, true);
    for (int note = 0; note < 100; ++note) {
      const std::int64_t length_us = 1'000 + note * 37'113 % 250'000;
      sim.WaitUntil(timeline + length_us, c.late_us);
      timeline += length_us;
      // Each place counts from the one before by the program's time alone.
      const std::int64_t position = sim.Change(timeline, note % 3 != 0);
      EXPECT_EQ(position - previous, SampleAtUs(timeline) - SampleAtUs(timeline - length_us));
      previous = position;
      // Never more than the margin ahead of the device.
      EXPECT_LE(timeline - sim.Now(), sim.Rule().wake_early_us);
    }
    sim.Sleep(100'000);
    if (c.exact) {
      EXPECT_EQ(sim.Late(), 0);
    } else {
      EXPECT_GT(sim.Late(), 0);
    }
  }
}

// Clicks from idle at odd moments, stamped with the clock then: each lands
// where its time says, and goes out with the next buffer or the one after
// (when it falls within the lead of that one's end): on average half a
// buffer and the lead after the click.
TEST(Placement, AChangeFromIdleGoesOutWithTheNextBuffer) {
  for (const std::int64_t buffer : {144, 240, 288}) {
    SCOPED_TRACE(buffer);
    const std::int64_t period_us = UsAtSample(buffer);
    Placing sim(buffer, period_us, 1);
    std::vector<std::pair<std::int64_t, std::int64_t>> clicks;  // wall time, first frame of the edge
    for (int k = 0; k < 200; ++k) {
      sim.Sleep(20'000 + k * 7'919 % 13'000);
      const std::int64_t position = sim.Change(sim.Now(), k % 2 == 0);
      clicks.emplace_back(sim.Wall(), position - SquareWave::kKernelHalfWidth);
    }
    sim.Sleep(100'000);
    EXPECT_EQ(sim.Late(), 0);
    // The lead: the edge filter's half width and a guard, within 1 ms.
    const std::int64_t lead_us = UsAtSample(sim.Rule().lead_frames);
    EXPECT_LE(lead_us, 1'000);
    std::int64_t sum = 0, most = 0;
    for (const auto& [wall, frame] : clicks) {
      const std::int64_t latency = sim.TakenAt(frame) - wall;
      ASSERT_GT(latency, 0);
      sum += latency;
      most = std::max(most, latency);
    }
    EXPECT_LE(most, period_us + lead_us);
    EXPECT_LE(sum / static_cast<std::int64_t>(clicks.size()), period_us / 2 + lead_us + period_us / 10);
  }
}

}  // namespace
}  // namespace platform::sound
