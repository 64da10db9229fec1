// The render host: the virtual clock drives the square wave directly.
#include "platform/render_host.h"

#include <algorithm>
#include <array>
#include <deque>
#include <optional>
#include <stdexcept>

#include "platform/sound/speaker_cone.h"
#include "platform/sound/square_wave.h"

namespace platform {
namespace {

using sound::SpeakerEvent;
using sound::SquareWave;

// The synthesizer places a change no earlier than its frontier, this many
// samples past what it has written: it runs this far ahead of the output,
// and its first samples (the lead-in of an edge at time 0) are dropped.
constexpr std::int64_t kLead = SquareWave::kKernelHalfWidth - 1;
constexpr std::size_t kBlock = 4096;

class Events final : public sound::EventSource {
 public:
  void Push(const SpeakerEvent& event) { queue_.push_back(event); }
  const SpeakerEvent* Peek() override { return queue_.empty() ? nullptr : &queue_.front(); }
  void Pop() override { queue_.pop_front(); }

 private:
  std::deque<SpeakerEvent> queue_;
};

class RenderHostImpl final : public RenderHost {
 public:
  RenderHostImpl(SampleSink& sink, int sample_rate_hz, const sound::SoundSettings& settings)
      : sink_(sink),
        rate_hz_(sample_rate_hz),
        wave_(sound::VolumeAmplitude(sound::kSpeakerAmplitude, settings.volume_percent), sample_rate_hz) {
    if (sample_rate_hz < 8000 || sample_rate_hz > 192000)
      throw std::invalid_argument("sample rate out of range");
    if (settings.tone == sound::Tone::kSpeaker) cone_.emplace(sample_rate_hz);
  }

  std::int64_t SamplesWritten() const override { return written_; }
  bool SinkFailed() const override { return failed_; }

  bool MouseDriverInstalled() override { return false; }
  std::int64_t NowUs() override { return now_us_; }
  void SleepUntil(std::int64_t deadline_us) override {
    now_us_ = std::max(now_us_, deadline_us);
    // Every change still to come is at now or later: placed at or past its
    // sample plus the lead, so the wave is final up to now's sample.
    RenderTo(sound::SampleAtUs(now_us_, rate_hz_));
  }
  void WaitForInput(std::int64_t timeout_us) override { SleepUntil(now_us_ + timeout_us); }
  void PumpInput(InputSink&) override {}
  bool BreakRequested() override { return false; }
  bool Present(const Display&) override { return true; }
  bool ConsoleOutput(std::string_view) override { return true; }
  void SpeakerChanged(std::int64_t at_us, bool on, std::uint16_t divisor) override {
    events_.Push({sound::SampleAtUs(at_us, rate_hz_) + kLead, on, divisor});
  }

  void Shutdown(int exit_code) override {
    if (shut_down_) return;
    shut_down_ = true;
    if (exit_code != 0) return;
    // Through the end time, then the fade of the last edge.
    RenderTo(sound::SampleAtUs(now_us_, rate_hz_) + kLead);
    wave_.SwitchOff();  // a program that left the speaker on
    while (!failed_ && (wave_.Sounding() || events_.Peek() != nullptr)) RenderTo(wave_.Position() + 1);
  }

 private:
  // Makes the wave up to (not including) synthesizer position `end`.
  void RenderTo(std::int64_t end) {
    while (!failed_ && wave_.Position() < end) {
      const auto count = static_cast<std::size_t>(std::min<std::int64_t>(end - wave_.Position(), kBlock));
      const std::int64_t first = wave_.Position();
      wave_.Render(std::span(block_.data(), count), events_);
      // Over the lead-in too, so the cone hears the same stream the sound
      // card's does.
      if (cone_) cone_->Process(std::span(block_.data(), count));
      // The lead-in before time 0 is not output.
      const std::size_t skip = first < kLead ? static_cast<std::size_t>(std::min<std::int64_t>(
                                                   kLead - first, static_cast<std::int64_t>(count)))
                                             : 0;
      if (skip == count) continue;
      if (!sink_.Write(std::span<const float>(block_.data() + skip, count - skip))) {
        failed_ = true;
        return;
      }
      written_ += static_cast<std::int64_t>(count - skip);
    }
  }

  SampleSink& sink_;
  int rate_hz_;
  SquareWave wave_;
  std::optional<sound::SpeakerCone> cone_;
  Events events_;
  std::array<float, kBlock> block_{};
  std::int64_t now_us_ = 0;
  std::int64_t written_ = 0;
  bool failed_ = false;
  bool shut_down_ = false;
};

}  // namespace

std::unique_ptr<RenderHost> MakeRenderHost(SampleSink& sink, int sample_rate_hz,
                                           const sound::SoundSettings& settings) {
  return std::make_unique<RenderHostImpl>(sink, sample_rate_hz, settings);
}

}  // namespace platform
