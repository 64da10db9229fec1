// The speaker's sound as a sample stream: a square wave at the timer's
// frequency, gated on and off at exact sample positions, with band-limited
// edges. Pure: no device, no clock, no threads.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace platform::sound {

inline constexpr int kSampleRateHz = 48000;
// The level the speaker plays at, as a fraction of full scale: a square wave
// at full scale is painful; this is about -14 dBFS.
inline constexpr double kSpeakerAmplitude = 0.2;

// A change of the speaker, placed in the output stream.
struct SpeakerEvent {
  std::int64_t position = 0;  // output sample at which the change takes effect
  bool on = false;            // the speaker gate
  std::uint16_t divisor = 0;  // timer channel 2 divisor; 0 counts as 65536
};

// The tone timer channel 2 makes with a divisor: 1193182 / divisor Hz.
double ToneFrequencyHz(std::uint16_t divisor);

// The sample a program time stands for: round(at_us * 48 / 1000), or at
// another rate round(at_us * rate / 1000000).
std::int64_t SampleAtUs(std::int64_t at_us);
std::int64_t SampleAtUs(std::int64_t at_us, int sample_rate_hz);
// The program time of the start of a sample, rounded down to whole µs.
std::int64_t UsAtSample(std::int64_t sample);

// Where SquareWave takes its events from, in the order they happened.
class EventSource {
 public:
  virtual ~EventSource() = default;
  // The next event, or nullptr when there is none yet.
  virtual const SpeakerEvent* Peek() = 0;
  virtual void Pop() = 0;
};

class SquareWave {
 public:
  // An edge is a band-limited step spread over this many samples on each
  // side of its position, so events are needed this far ahead.
  static constexpr int kKernelHalfWidth = 16;

  // amplitude: the level of the square wave, as a fraction of full scale.
  explicit SquareWave(double amplitude, int sample_rate_hz = kSampleRateHz);

  // The next sample Render writes.
  std::int64_t Position() const { return position_; }
  // The earliest position a change can still take effect at exactly; a later
  // event for an earlier position takes effect here instead.
  std::int64_t Frontier() const { return position_ + kKernelHalfWidth - 1; }

  // Writes out.size() samples from Position() on, taking from source every
  // event that takes effect before Position() + out.size() + kKernelHalfWidth
  // - 1; later events stay in the source.
  void Render(std::span<float> out, EventSource& source);

  // Switches the speaker off at the frontier (a band-limited step, no click).
  void SwitchOff();
  // True while anything but silence is still to come out.
  bool Sounding() const;

 private:
  // Where a change meant for `position` takes effect: not before the
  // frontier, nor before the last change already placed.
  std::int64_t EffectiveAt(std::int64_t position) const;
  void Apply(const SpeakerEvent& event, std::int64_t at);
  void AddEdge(std::int64_t base, double offset, int step);

  static constexpr int kRingSize = 64;  // > 2 * kKernelHalfWidth + 1
  static constexpr std::int64_t kRingMask = kRingSize - 1;

  double amplitude_;
  double sample_rate_hz_;
  std::int64_t position_ = 0;
  // Per upcoming sample: the band-limited residual of the edges around it,
  // and the change of the plain (unfiltered) level at it, in units of the
  // amplitude.
  std::array<double, kRingSize> residual_{};
  std::array<int, kRingSize> level_step_{};
  int output_level_ = 0;  // plain level at position_, -1, 0 or +1

  // The gate and the tone as far ahead as edges have been placed.
  bool gate_ = false;
  bool audible_ = false;  // a tone below half the sample rate
  int level_ = 0;         // plain level after the last placed edge
  std::int64_t tone_start_ = 0;
  double half_period_ = 0;      // in samples
  std::int64_t next_half_ = 1;  // index of the next edge of the tone
  std::int64_t last_edge_ = 0;  // position of the last placed change
};

}  // namespace platform::sound
