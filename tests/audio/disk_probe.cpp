// Plays a long sequence of notes and rests through SpeakerAudio the way the
// platform plays them (each wait's deadline counts from the previous one, a
// real sleep until the clock reaches it, the speaker change stamped with the
// deadline), on whatever device SDL's own settings pick, and writes down
// every change it made.
//
//   audio_disk_probe CHANGES_FILE SECONDS [--report]
//
// With --report, and SDL_AUDIODRIVER=disk, it reads SDL_DISKAUDIOFILE back
// and prints where the changes landed.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/sound/program_clock.h"
#include "platform/sound/speaker_audio.h"
#include "platform/sound/square_wave.h"
#include "platform/speaker.h"
#include "stream_analysis.h"

namespace {

using platform::sound::SleepStepUs;
using platform::sound::SpeakerAudio;
using tonekit_test::PlayedChange;

// The platform lets its timeline go when it falls this far behind.
constexpr std::int64_t kLateUs = 20'000;

class Player {
 public:
  explicit Player(SpeakerAudio& audio) : audio_(audio), timeline_us_(audio.NowUs()) {}

  void Note(std::uint16_t hz, std::int64_t ms) {
    On(hz);
    Wait(ms);
    Off();
  }
  void Staccato(std::uint16_t hz, std::int64_t third_ms) {
    Note(hz, third_ms);
    Wait(third_ms);
    Wait(third_ms);
  }
  void Wait(std::int64_t ms) {
    if (ms == 0) return;
    const std::int64_t deadline = Now() + ms * 1000;
    // By the hosts' rule: the clock keeps the device's pace, which may be
    // well off the wall clock.
    for (std::int64_t now, last = -1, us; (us = SleepStepUs(now = audio_.NowUs(), deadline, last)) > 0;) {
      last = now;
      const timespec ts{static_cast<time_t>(us / 1'000'000), static_cast<long>(us % 1'000'000 * 1000)};
      clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, nullptr);
    }
    worst_wake_us_ = std::max(worst_wake_us_, audio_.NowUs() - deadline);
    timeline_us_ = deadline;
  }

  const std::vector<PlayedChange>& Changes() const { return changes_; }
  int Lapses() const { return lapses_; }
  std::int64_t WorstWakeUs() const { return worst_wake_us_; }

 private:
  std::int64_t Now() {
    const std::int64_t now = audio_.NowUs();
    if (now > timeline_us_ + kLateUs) {
      ++lapses_;
      timeline_us_ = now;
    }
    return timeline_us_;
  }
  void On(std::uint16_t hz) {
    divisor_ = static_cast<std::uint16_t>(platform::kDivisorDividend / hz);
    Change(true);
  }
  void Off() { Change(false); }
  void Change(bool on) {
    const std::int64_t at = Now();
    changes_.push_back({at, on, divisor_, audio_.NowUs()});
    audio_.SpeakerChanged(at, on, divisor_);
  }

  SpeakerAudio& audio_;
  std::int64_t timeline_us_;
  std::uint16_t divisor_ = 0;
  std::vector<PlayedChange> changes_;
  int lapses_ = 0;
  std::int64_t worst_wake_us_ = 0;
};

// A fixed pseudo-random mix of what the songs and the keyboard play: legato
// runs, staccato, rests, the shortest and the zero-length note, the lowest
// and the top note, at the lengths the tempos give.
void PlaySequence(Player& player, std::int64_t total_ms) {
  static constexpr std::uint16_t kNotes[] = {28,  33,  55,  110,  220,  262,  330,
                                             440, 524, 988, 1760, 2096, 3520, 4192};
  static constexpr std::int64_t kLengths[] = {1, 12, 15, 31, 62, 85, 125, 166, 250, 333, 454, 500, 750};
  std::uint32_t seed = 12345;
  const auto next = [&seed](std::uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  std::int64_t played_ms = 0;
  while (played_ms < total_ms) {
    const std::uint16_t hz = kNotes[next(std::size(kNotes))];
    const std::int64_t ms = kLengths[next(std::size(kLengths))];
    switch (next(10)) {
      case 0:
        player.Wait(ms);  // a rest
        played_ms += ms;
        break;
      case 1:
        player.Staccato(hz, ms / 3 + 1);
        played_ms += 3 * (ms / 3 + 1);
        break;
      case 2:
        player.Note(hz, 0);  // on and straight off again
        break;
      default:
        player.Note(hz, ms);
        played_ms += ms;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s CHANGES_FILE SECONDS [--report]\n", argv[0]);
    return 64;
  }
  const std::string changes_path = argv[1];
  const auto total_ms = static_cast<std::int64_t>(std::atof(argv[2]) * 1000);
  const bool report = argc > 3 && std::string(argv[3]) == "--report";

  SpeakerAudio audio;
  if (!audio.Open()) {
    std::fprintf(stderr, "no sound: %s\n", audio.FailureReason().c_str());
    return 2;
  }
  Player player(audio);
  PlaySequence(player, total_ms);
  audio.Close();
  if (!tonekit_test::WriteChanges(changes_path, player.Changes())) return 3;
  std::printf("played %zu changes, %d lapses of the timeline, latest wake-up %lld us after its deadline\n",
              player.Changes().size(), player.Lapses(), static_cast<long long>(player.WorstWakeUs()));
  if (player.Lapses() != 0) return 4;
  if (!report) return 0;

  const char* file = std::getenv("SDL_DISKAUDIOFILE");
  const auto samples = tonekit_test::ReadS16Le(file != nullptr ? file : "sdlaudio.raw");
  const auto r = tonekit_test::AnalyzeStream(samples, player.Changes(), platform::sound::kSpeakerAmplitude);
  if (!r.ok) {
    std::printf("analysis failed: %s\n", r.problem.c_str());
    return 5;
  }
  std::printf("%d audible changes (%d pinned to one sample) over %.3f s of timeline (%lld samples)\n",
              r.changes, r.pinned, static_cast<double>(r.timeline_samples) / 48000,
              static_cast<long long>(r.timeline_samples));
  std::printf("largest change error: %lld samples; drift over the whole: %lld samples\n",
              static_cast<long long>(r.max_error_samples), static_cast<long long>(r.drift_samples));
  std::printf(
      "stream against the ideal wave: at most %.2f LSB apart; %d tones measured, frequency within %.2g\n",
      r.max_residual_lsb, r.tones_measured, r.max_frequency_error);
  return 0;
}
