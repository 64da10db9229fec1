// The speaker through SDL for real: with the disk driver the stream the
// device would get lands in a file, and every change is looked for there;
// without any driver the program runs silent on the wall clock.
#include "platform/sound/speaker_audio.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "environment.h"
#include "platform/monotonic_clock.h"
#include "platform/sound/program_clock.h"
#include "platform/sound/square_wave.h"
#include "stream_analysis.h"

namespace platform::sound {
namespace {

// By the hosts' rule for waiting on the program clock.
void SleepOnClock(SpeakerAudio& audio, std::int64_t until_us) {
  for (std::int64_t now, last = -1, us; (us = SleepStepUs(now = audio.NowUs(), until_us, last)) > 0;) {
    last = now;
    const timespec ts{static_cast<time_t>(us / 1'000'000), static_cast<long>(us % 1'000'000 * 1000)};
    clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, nullptr);
  }
}

// What an open gave, as text: where it plays, or why it plays nowhere.
std::string Describe(const OpenResult& opened) {
  if (const OpenFailure* failed = Failed(opened)) return "failed: " + failed->reason;
  return std::get<Output>(opened) == Output::kSoundCard ? "sound card" : "PC speaker";
}

std::string TempPath(const std::string& name) {
  return (std::filesystem::path(testing::TempDir()) /
          ("tonekit_audio_" + std::to_string(getpid()) + "_" + name))
      .string();
}

// SDL's disk driver sleeps whole milliseconds per buffer: by default the
// buffer's own 5 ms; 4 ms makes a device a quarter faster than the wall
// clock, 7 ms one more than a quarter slower.
struct DiskDevice {
  const char* name;
  const char* delay_ms;  // SDL_DISKAUDIODELAY, or "" for the default
  const char* seconds;
};

void PrintTo(const DiskDevice& device, std::ostream* out) { *out << device.name; }

class DiskDriver : public testing::TestWithParam<DiskDevice> {};

TEST_P(DiskDriver, EveryChangeLandsWhereItsTimeSays) {
  const DiskDevice& device = GetParam();
  const std::string stream = TempPath(std::string(device.name) + ".raw");
  const std::string changes = TempPath(std::string(device.name) + ".changes");
  std::string command = "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + stream + "' ";
  if (*device.delay_ms != '\0') command += "SDL_DISKAUDIODELAY=" + std::string(device.delay_ms) + " ";
  command += std::string("'") + TONEKIT_AUDIO_PROBE + "' '" + changes + "' " + device.seconds;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  const auto played = tonekit_test::ReadChanges(changes);
  ASSERT_TRUE(played.has_value());
  const auto samples = tonekit_test::ReadS16Le(stream);
  const auto report = tonekit_test::AnalyzeStream(samples, *played, kSpeakerAmplitude);
  ASSERT_TRUE(report.ok) << report.problem;
  EXPECT_GT(report.changes, 12);
  EXPECT_GT(report.pinned, report.changes / 2);  // most changes show exactly where they are
  EXPECT_LE(report.max_error_samples, 1);
  EXPECT_LE(std::abs(report.drift_samples), 1) << "over " << report.timeline_samples << " samples";
  // Between the changes, the stream is the ideal wave to within rounding.
  EXPECT_LE(report.max_residual_lsb, 1.0);
  EXPECT_GT(report.tones_measured, 5);
  EXPECT_LT(report.max_frequency_error, 1e-4);
  std::filesystem::remove(stream);
  std::filesystem::remove(changes);
}

INSTANTIATE_TEST_SUITE_P(Speeds, DiskDriver,
                         testing::Values(DiskDevice{"fast", "4", "3"}, DiskDevice{"on_time", "", "2"},
                                         DiskDevice{"slow", "7", "2"}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(SpeakerAudio, WithoutADeviceRunsSilentOnTheWallClock) {
  const tonekit_test::ScopedEnvironment driver("SDL_AUDIODRIVER", "no-such-driver");
  SpeakerAudio audio;
  const OpenResult opened = audio.Open();
  ASSERT_NE(Failed(opened), nullptr) << Describe(opened);
  // The reason the hosts print.
  const std::string reason = Failed(opened)->reason;
  EXPECT_EQ(reason, audio.FailureReason());
  EXPECT_FALSE(reason.empty());
  EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;

  const std::int64_t wall_before = MonotonicUs();
  const std::int64_t start = audio.NowUs();
  audio.SpeakerChanged(start, true, 2711);  // nowhere to go, and harmless
  const timespec ts{0, 50'000'000};
  clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, nullptr);
  const std::int64_t end = audio.NowUs();
  const std::int64_t wall_after = MonotonicUs();
  EXPECT_GE(end - start, 50'000);
  EXPECT_LE(end - start, wall_after - wall_before);
  audio.SilenceNow();
  audio.Close();
  EXPECT_GE(audio.NowUs(), end);
}

// The first sample that is not silent, and one past the last; x.size() for
// both when all are.
std::pair<std::size_t, std::size_t> Sounding(const std::vector<float>& x) {
  std::size_t first = 0;
  while (first < x.size() && x[first] == 0) ++first;
  std::size_t last = x.size();
  while (last > first && x[last - 1] == 0) --last;
  return {first, first == x.size() ? x.size() : last};
}

// Opened in the background: until the first tone the clock is the wall
// clock, and the wait for the device at the first tone is no program time,
// so the tone sounds its whole length.
TEST(SpeakerAudio, TheFirstToneWaitsForTheOpenAndSoundsWhole) {
  const std::string stream = TempPath("background.raw");
  const tonekit_test::ScopedEnvironment driver("SDL_AUDIODRIVER", "disk");
  const tonekit_test::ScopedEnvironment file("SDL_DISKAUDIOFILE", stream.c_str());
  {
    SpeakerAudio audio;
    audio.StartOpen();
    // What runs before the first tone (the slides), on the wall clock.
    const std::int64_t wall_before = MonotonicUs();
    const std::int64_t start = audio.NowUs();
    SleepOnClock(audio, start + 20'000);
    const std::int64_t on = audio.NowUs();
    const std::int64_t wall_after = MonotonicUs();
    EXPECT_LE(on - start, wall_after - wall_before);
    ASSERT_EQ(Describe(audio.WaitOpen()), "sound card");
    audio.SpeakerChanged(on, true, 2711);
    SleepOnClock(audio, on + 100'000);
    audio.SpeakerChanged(on + 100'000, false, 2711);
    SleepOnClock(audio, on + 150'000);
    audio.Close();
  }
  const auto x = tonekit_test::ReadS16Le(stream);
  const auto [first, last] = Sounding(x);
  ASSERT_LT(first, x.size()) << "the tone never sounded";
  // 100 ms is 4800 samples, and each edge spreads 16 samples to each side.
  EXPECT_NEAR(static_cast<double>(last - first), 4800, 2 * SquareWave::kKernelHalfWidth);
  std::filesystem::remove(stream);
}

TEST(SpeakerAudio, SilenceNowCutsTheToneAndKeepsItCut) {
  const std::string stream = TempPath("silence.raw");
  const tonekit_test::ScopedEnvironment driver("SDL_AUDIODRIVER", "disk");
  const tonekit_test::ScopedEnvironment file("SDL_DISKAUDIOFILE", stream.c_str());
  std::int64_t start = 0, silenced = 0;
  {
    SpeakerAudio audio;
    ASSERT_EQ(Describe(audio.Open()), "sound card");
    EXPECT_EQ(audio.FailureReason(), "");
    start = audio.NowUs();
    audio.SpeakerChanged(start, true, 2711);
    SleepOnClock(audio, start + 100'000);
    silenced = audio.NowUs();
    audio.SilenceNow();
    // Whatever the program still does, nothing more sounds.
    audio.SpeakerChanged(silenced, false, 2711);
    audio.SpeakerChanged(silenced, true, 284);
    SleepOnClock(audio, silenced + 100'000);
    audio.Close();
  }

  const auto x = tonekit_test::ReadS16Le(stream);
  const auto [first, last] = Sounding(x);
  ASSERT_LT(first, x.size()) << "the tone never sounded";
  // The tone's start stands for `start`; the cut comes before the point
  // that stands for `silenced`, since it overtakes the queue.
  const auto cut_by = first + static_cast<std::size_t>(SampleAtUs(silenced - start)) +
                      2 * static_cast<std::size_t>(SquareWave::kKernelHalfWidth);
  EXPECT_LE(last, cut_by);
  EXPECT_GT(last, first + static_cast<std::size_t>(SampleAtUs(silenced - start)) / 2);
  EXPECT_GT(x.size(), cut_by);  // and the stream went on, silent
  std::filesystem::remove(stream);
}

// Ends the test program if the scope is not left within a generous time: a
// hang here is the fault being tested for, and must not stall the run.
class HangGuard {
 public:
  explicit HangGuard(const char* what) : what_(what), watch_([this] { Watch(); }) {}
  ~HangGuard() {
    {
      const std::lock_guard lock(mutex_);
      done_ = true;
    }
    changed_.notify_one();
    watch_.join();
  }
  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;

 private:
  void Watch() {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(30), [this] { return done_; })) {
      std::fprintf(stderr, "%s hung\n", what_);
      std::_Exit(1);
    }
  }
  const char* what_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  std::thread watch_;
};

// The device SpeakerAudio opened last: holding its lock keeps SDL's audio
// thread from calling back, as a device that stalls does.
SDL_AudioDeviceID PlayingDevice() {
  SDL_AudioDeviceID newest = 0;
  for (SDL_AudioDeviceID id = 1; id < 32; ++id) {
    if (SDL_GetAudioDeviceStatus(id) == SDL_AUDIO_PLAYING) newest = id;
  }
  return newest;
}

class DiskStream : public testing::Test {
 protected:
  void TearDown() override {
    if (!HasFailure()) std::filesystem::remove(path_);
  }
  std::vector<float> Samples() const { return tonekit_test::ReadS16Le(path_); }

 private:
  std::string path_ = TempPath(testing::UnitTest::GetInstance()->current_test_info()->name());
  tonekit_test::ScopedEnvironment driver_{"SDL_AUDIODRIVER", "disk"};
  tonekit_test::ScopedEnvironment file_{"SDL_DISKAUDIOFILE", path_.c_str()};
};

// Crossings of zero in [from, to).
int Crossings(const std::vector<float>& x, std::size_t from, std::size_t to) {
  int count = 0;
  for (std::size_t n = from + 1; n < to && n < x.size(); ++n) count += (x[n - 1] < 0) != (x[n] < 0);
  return count;
}

TEST_F(DiskStream, ClockRunsThroughAStallAndTheSoundComesBackAfterIt) {
  {
    SpeakerAudio audio;
    ASSERT_EQ(Describe(audio.Open()), "sound card");
    const SDL_AudioDeviceID device = PlayingDevice();
    ASSERT_NE(device, 0u);
    const std::int64_t start = audio.NowUs();
    audio.SpeakerChanged(start, true, 2711);  // 440 Hz
    SleepOnClock(audio, start + 50'000);

    SDL_LockAudioDevice(device);
    const std::int64_t stalled = audio.NowUs();
    const std::int64_t stalled_wall = MonotonicUs();
    const timespec ts{0, 300'000'000};
    clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, nullptr);
    const std::int64_t resumed_wall = MonotonicUs();
    const std::int64_t resumed = audio.NowUs();
    EXPECT_GE(resumed - stalled, resumed_wall - stalled_wall);  // the program did not freeze
    // Stamped during the stall: due at once when the device comes back.
    audio.SpeakerChanged(resumed, false, 2711);
    audio.SpeakerChanged(resumed, true, 284);  // 4201 Hz
    SDL_UnlockAudioDevice(device);

    SleepOnClock(audio, resumed + 150'000);
    EXPECT_GE(audio.NowUs(), resumed + 150'000);
    const std::int64_t stop = audio.NowUs();
    audio.SpeakerChanged(stop, false, 284);
    SleepOnClock(audio, stop + 30'000);
    audio.Close();
    EXPECT_EQ(audio.FailureReason(), "");
  }
  // 440 Hz until the stall (less the latency), then 4201 Hz up to its stop
  // 150 ms later, then silence.
  const auto x = Samples();
  std::size_t first = 0;
  while (first < x.size() && x[first] == 0) ++first;
  ASSERT_LT(first + 4800, x.size());
  first += 2 * SquareWave::kKernelHalfWidth;  // past the step's ringing, which crosses zero too
  EXPECT_NEAR(Crossings(x, first, first + 1500), 2 * 440 * 1500 / 48000, 2);
  // The stall left no hole in the stream, nor did the 440 Hz go on for it.
  EXPECT_NEAR(Crossings(x, first + 7200, first + 8200), 2 * 4201 * 1000 / 48000, 3);
  std::size_t last = x.size();
  while (last > first && x[last - 1] == 0) --last;
  EXPECT_LT(last, x.size());
  EXPECT_NEAR(Crossings(x, last - 4800, last - 100), 2 * 4201 * 4700 / 48000, 3);
}

TEST_F(DiskStream, CloseDoesNotWaitForADeviceThatStoppedResponding) {
  // On a normal end, and after the speaker was silenced on the way out.
  for (const bool silenced : {false, true}) {
    SCOPED_TRACE(silenced ? "silenced first" : "playing out");
    SpeakerAudio audio;
    ASSERT_EQ(Describe(audio.Open()), "sound card");
    const SDL_AudioDeviceID device = PlayingDevice();
    ASSERT_NE(device, 0u);
    audio.SpeakerChanged(audio.NowUs(), true, 2711);
    SDL_LockAudioDevice(device);
    const timespec ts{0, 150'000'000};
    clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, nullptr);
    if (silenced) audio.SilenceNow();
    {
      const HangGuard guard("Close()");
      audio.Close();  // returns although SDL's thread is stuck
    }
    EXPECT_EQ(audio.FailureReason(), "the sound device stopped responding");
    const std::int64_t after = audio.NowUs();
    clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, nullptr);
    EXPECT_GE(audio.NowUs(), after + 150'000);  // on the wall clock now
    SDL_UnlockAudioDevice(device);
  }
}

}  // namespace
}  // namespace platform::sound
