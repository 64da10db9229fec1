// Plays a long sequence of notes and rests on the platform (SpeakerOn,
// WaitMs, SpeakerOff, as the note player calls them) on the sound host, on
// whatever device SDL's own settings pick, and writes down every change the
// host was given.
//
//   audio_disk_probe CHANGES_FILE SECONDS [--report]
//
// With --report, and SDL_AUDIODRIVER=disk, it reads SDL_DISKAUDIOFILE back
// and prints where the changes landed.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "forwarding_host.h"
#include "platform/emulated_pc.h"
#include "platform/host.h"
#include "platform/runtime.h"
#include "platform/sound/square_wave.h"
#include "platform/sound_host.h"
#include "platform/speaker.h"
#include "stream_analysis.h"

namespace {

using tonekit_test::PlayedChange;

// The sound host, with every speaker change it is given written down, and
// how late its waits end.
class RecordingHost final : public tonekit_test::ForwardingHost {
 public:
  explicit RecordingHost(platform::Host& host) : ForwardingHost(host) {}

  void SleepUntil(std::int64_t deadline_us) override {
    Inner().SleepUntil(deadline_us);
    worst_wake_us_ = std::max(worst_wake_us_, Inner().NowUs() - deadline_us);
  }
  void SpeakerChanged(std::int64_t at_us, bool on, std::uint16_t divisor) override {
    changes_.push_back({at_us, on, divisor, Inner().NowUs()});
    Inner().SpeakerChanged(at_us, on, divisor);
  }

  const std::vector<PlayedChange>& Changes() const { return changes_; }
  std::int64_t WorstWakeUs() const { return worst_wake_us_; }

 private:
  std::vector<PlayedChange> changes_;
  std::int64_t worst_wake_us_ = 0;
};

// The platform's calls, and the times they lapse from the timeline: where
// each wait should leave it (the sum of the waits so far) and where it is.
class Player {
 public:
  Player() : timeline_us_(platform::pc::TimelineUs()) {}

  void Note(std::uint16_t hz, std::uint16_t ms) {
    platform::SpeakerOn(hz);
    Check();
    Wait(ms);
    platform::SpeakerOff();
    Check();
  }
  void Staccato(std::uint16_t hz, std::uint16_t third_ms) {
    Note(hz, third_ms);
    Wait(third_ms);
    Wait(third_ms);
  }
  void Wait(std::uint16_t ms) {
    platform::WaitMs(ms);
    timeline_us_ += std::int64_t{ms} * 1000;
    Check();
  }
  int Lapses() const { return lapses_; }

 private:
  void Check() {
    if (platform::pc::TimelineUs() == timeline_us_) return;
    ++lapses_;
    timeline_us_ = platform::pc::TimelineUs();
  }

  std::int64_t timeline_us_;
  int lapses_ = 0;
};

// A fixed pseudo-random mix of what the songs and the keyboard play: legato
// runs, staccato, rests, the shortest and the zero-length note, the lowest
// and the top note, at the lengths the tempos give.
void PlaySequence(Player& player, std::int64_t total_ms) {
  static constexpr std::uint16_t kNotes[] = {28,  33,  55,  110,  220,  262,  330,
                                             440, 524, 988, 1760, 2096, 3520, 4192};
  static constexpr std::uint16_t kLengths[] = {1, 12, 15, 31, 62, 85, 125, 166, 250, 333, 454, 500, 750};
  std::uint32_t seed = 12345;
  const auto next = [&seed](std::uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  std::int64_t played_ms = 0;
  while (played_ms < total_ms) {
    const std::uint16_t hz = kNotes[next(std::size(kNotes))];
    const std::uint16_t ms = kLengths[next(std::size(kLengths))];
    switch (next(10)) {
      case 0:
        player.Wait(ms);  // a rest
        played_ms += ms;
        break;
      case 1:
        player.Staccato(hz, static_cast<std::uint16_t>(ms / 3 + 1));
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

  const auto sound_host = platform::MakeSoundHost();
  if (const std::string failure = sound_host->FailureReason(); !failure.empty()) {
    std::fprintf(stderr, "no sound: %s\n", failure.c_str());
    return 2;
  }
  RecordingHost host(*sound_host);
  int lapses = 0;
  const int exit_code = platform::RunProgram(host, [&] {
    Player player;
    PlaySequence(player, total_ms);
    lapses = player.Lapses();
  });
  if (exit_code != 0) return exit_code;
  if (!tonekit_test::WriteChanges(changes_path, host.Changes())) return 3;
  std::printf("played %zu changes, %d lapses of the timeline, latest wake-up %lld us after its deadline\n",
              host.Changes().size(), lapses, static_cast<long long>(host.WorstWakeUs()));
  if (lapses != 0) return 4;
  if (!report) return 0;

  const char* file = std::getenv("SDL_DISKAUDIOFILE");
  const auto samples = tonekit_test::ReadS16Le(file != nullptr ? file : "sdlaudio.raw");
  const auto r = tonekit_test::AnalyzeStream(samples, host.Changes(), platform::sound::kSpeakerAmplitude);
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
