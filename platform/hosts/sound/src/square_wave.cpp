// Band-limited square wave: every edge, whether the tone's own or the gate's,
// is added as a windowed-sinc step at its exact (fractional) time, so the
// top notes do not alias and starting or stopping is no harsher than any
// other edge of the wave.
#include "platform/sound/square_wave.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <type_traits>

#include "platform/speaker.h"

namespace platform::sound {
namespace {

constexpr int kHalfWidth = SquareWave::kKernelHalfWidth;
constexpr int kTablePerSample = 256;  // table points per sample
constexpr int kTableSize = 2 * kHalfWidth * kTablePerSample + 1;
// The step's -6 dB point, as a fraction of the sample rate, and the Kaiser
// window's shape. Harmonics above the sample rate minus ~20 kHz, the ones
// that would fold back into the audible band, are at least ~90 dB down.
constexpr double kCutoff = 0.45;
constexpr double kKaiserBeta = 9.0;

double BesselI0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 64 && term > 1e-17 * sum; ++k) {
    const double half = x / (2.0 * k);
    term *= half * half;
    sum += term;
  }
  return sum;
}

double Kernel(double u) {
  const double t = u / kHalfWidth;
  if (t <= -1 || t >= 1) return 0;
  const double window = BesselI0(kKaiserBeta * std::sqrt(1 - t * t)) / BesselI0(kKaiserBeta);
  const double arg = std::numbers::pi * 2 * kCutoff * u;
  const double sinc = u == 0 ? 1 : std::sin(arg) / arg;
  return 2 * kCutoff * sinc * window;
}

// The band-limited unit step: 0 at -kHalfWidth samples, 1/2 at the edge,
// 1 at +kHalfWidth, tabulated and interpolated linearly. Plain storage, never
// torn down: an audio thread may still be running while the process exits.
class StepTable {
 public:
  StepTable() {
    // Simpson's rule over each table interval.
    constexpr double h = 1.0 / kTablePerSample;
    double sum = 0;
    step_[0] = 0;
    for (int i = 1; i < kTableSize; ++i) {
      const double a = -kHalfWidth + (i - 1) * h;
      sum += h / 6 * (Kernel(a) + 4 * Kernel(a + h / 2) + Kernel(a + h));
      step_[static_cast<std::size_t>(i)] = sum;
    }
    // Exactly 0 and 1 at the ends, and exactly symmetric about the edge.
    const double total = sum;
    for (std::size_t i = 0, j = step_.size() - 1; i <= j; ++i, --j) {
      const double low = (step_[i] + total - step_[j]) / (2 * total);
      step_[i] = low;
      step_[j] = 1 - low;
    }
  }

  // The step minus the plain step that switches at x = 0.
  double Residual(double x) const {
    const double at = (x + kHalfWidth) * kTablePerSample;
    const auto i = std::clamp(static_cast<std::ptrdiff_t>(at), std::ptrdiff_t{0},
                              static_cast<std::ptrdiff_t>(kTableSize - 2));
    const double frac = at - static_cast<double>(i);
    const auto u = static_cast<std::size_t>(i);
    const double step = step_[u] + frac * (step_[u + 1] - step_[u]);
    return step - (x >= 0 ? 1.0 : 0.0);
  }

 private:
  std::array<double, kTableSize> step_{};
};
static_assert(std::is_trivially_destructible_v<StepTable>);

const StepTable& Steps() {
  static const StepTable table;
  return table;
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

double ToneFrequencyHz(std::uint16_t divisor) {
  return static_cast<double>(kTimerClockHz) / (divisor == 0 ? 65536.0 : static_cast<double>(divisor));
}

std::int64_t SampleAtUs(std::int64_t at_us) { return FloorDiv(at_us * (kSampleRateHz / 1000) + 500, 1000); }

std::int64_t SampleAtUs(std::int64_t at_us, int sample_rate_hz) {
  return FloorDiv(at_us * sample_rate_hz + 500'000, 1'000'000);
}

std::int64_t UsAtSample(std::int64_t sample) { return FloorDiv(sample * 1000, kSampleRateHz / 1000); }

SquareWave::SquareWave(double amplitude, int sample_rate_hz)
    : amplitude_(amplitude), sample_rate_hz_(sample_rate_hz) {
  Steps();  // built here, not in the audio callback
}

void SquareWave::Render(std::span<float> out, EventSource& source) {
  const SpeakerEvent* next = source.Peek();
  // Silence with nothing due: most of the time, so make it cost nothing.
  const auto end = position_ + static_cast<std::int64_t>(out.size());
  // (A tone that is on keeps level_ at +-1, so it counts as sounding.)
  if (!Sounding() && (next == nullptr || EffectiveAt(next->position) >= end + kKernelHalfWidth - 1)) {
    std::fill(out.begin(), out.end(), 0.0f);
    position_ = end;
    return;
  }
  for (float& sample : out) {
    // Every change before the horizon reaches this sample through its step.
    const std::int64_t horizon = position_ + kKernelHalfWidth;
    for (;;) {
      if (next == nullptr) next = source.Peek();
      std::int64_t event_at = 0;
      const bool event_due = next != nullptr && (event_at = EffectiveAt(next->position)) < horizon;
      const bool tone = gate_ && audible_;
      const double edge_offset = tone ? static_cast<double>(next_half_) * half_period_ : 0.0;
      const bool edge_due = tone && edge_offset < static_cast<double>(horizon - tone_start_);
      // A change at the very time of an edge comes first: it replaces the edge.
      if (event_due && (!edge_due || static_cast<double>(event_at - tone_start_) <= edge_offset)) {
        Apply(*next, event_at);
        source.Pop();
        next = nullptr;
      } else if (edge_due) {
        AddEdge(tone_start_, edge_offset, -2 * level_);
        level_ = -level_;
        ++next_half_;
      } else {
        break;
      }
    }
    const auto slot = static_cast<std::size_t>(position_ & kRingMask);
    output_level_ += level_step_[slot];
    level_step_[slot] = 0;
    sample = static_cast<float>(amplitude_ * (output_level_ + residual_[slot]));
    residual_[slot] = 0;
    ++position_;
  }
}

std::int64_t SquareWave::EffectiveAt(std::int64_t position) const {
  return std::max({position, Frontier(), last_edge_});
}

void SquareWave::SwitchOff() { Apply(SpeakerEvent{}, EffectiveAt(Frontier())); }

bool SquareWave::Sounding() const {
  if (level_ != 0 || output_level_ != 0) return true;
  return std::any_of(residual_.begin(), residual_.end(), [](double r) { return r != 0; }) ||
         std::any_of(level_step_.begin(), level_step_.end(), [](int step) { return step != 0; });
}

void SquareWave::Apply(const SpeakerEvent& event, std::int64_t at) {
  last_edge_ = std::max(last_edge_, at);
  int level = 0;
  gate_ = event.on;
  if (event.on) {
    // Programming the timer restarts its count: the wave starts high.
    const double divisor = event.divisor == 0 ? 65536.0 : event.divisor;
    half_period_ = sample_rate_hz_ * divisor / (2.0 * kTimerClockHz);
    audible_ = half_period_ > 1.0;  // above half the sample rate nothing is left
    tone_start_ = at;
    next_half_ = 1;
    level = audible_ ? 1 : 0;
  }
  if (level != level_) AddEdge(at, 0.0, level - level_);
  level_ = level;
}

void SquareWave::AddEdge(std::int64_t base, double offset, int step) {
  const double whole = std::floor(offset);
  const std::int64_t at = base + static_cast<std::int64_t>(whole);
  const double frac = offset - whole;
  const auto& steps = Steps();
  for (int j = -kKernelHalfWidth + 1; j <= kKernelHalfWidth; ++j) {
    residual_[static_cast<std::size_t>((at + j) & kRingMask)] += step * steps.Residual(j - frac);
  }
  const std::int64_t plain_at = at + (frac > 0 ? 1 : 0);
  level_step_[static_cast<std::size_t>(plain_at & kRingMask)] += step;
  last_edge_ = std::max(last_edge_, plain_at);
}

}  // namespace platform::sound
