// The corners. The PC's speaker is a cone of about 2 1/4 inches, loose in
// the case with no enclosure: below its resonance, a few hundred Hz for a
// cone that size, its output falls at 12 dB per octave, and more as the
// sound from its back cancels the front; hence a second-order high-pass at
// 300 Hz, with Q 1 for the resonance's mild lift. Above a few kHz the cone
// no longer moves as one piece and its mass and the voice coil's inductance
// take over: a second-order (Butterworth) low-pass at 5 kHz. These are
// values typical of such drivers, not the measurement of one. The result is
// the thin, nasal tone of the old machines: the lowest notes (down to 28 Hz)
// keep little of their fundamental and sound through their harmonics, and a
// high note's harmonics are muted.
#include "platform/sound/speaker_cone.h"

#include <cmath>
#include <numbers>

namespace platform::sound {
namespace {

// Below this the state is some 200 dB under full scale, and silent input
// would only carry it down into subnormal numbers, which cost time.
constexpr double kNegligible = 1e-10;

struct Corner {
  double cos_w0, alpha;
};

Corner CornerAt(double corner_hz, double q, double sample_rate_hz) {
  const double w0 = 2 * std::numbers::pi * corner_hz / sample_rate_hz;
  return {std::cos(w0), std::sin(w0) / (2 * q)};
}

}  // namespace

// The sections are the bilinear transforms of the analog prototypes, with
// the corner pre-warped (the usual audio-filter cookbook forms).
SpeakerCone::SpeakerCone(double sample_rate_hz) {
  const Corner low = CornerAt(kLowCornerHz, kLowCornerQ, sample_rate_hz);
  const double low_a0 = 1 + low.alpha;
  high_pass_.b0 = (1 + low.cos_w0) / 2 / low_a0;
  high_pass_.b1 = -(1 + low.cos_w0) / low_a0;
  high_pass_.b2 = high_pass_.b0;
  high_pass_.a1 = -2 * low.cos_w0 / low_a0;
  high_pass_.a2 = (1 - low.alpha) / low_a0;

  const Corner high = CornerAt(kHighCornerHz, kHighCornerQ, sample_rate_hz);
  const double high_a0 = 1 + high.alpha;
  low_pass_.b0 = (1 - high.cos_w0) / 2 / high_a0;
  low_pass_.b1 = (1 - high.cos_w0) / high_a0;
  low_pass_.b2 = low_pass_.b0;
  low_pass_.a1 = -2 * high.cos_w0 / high_a0;
  low_pass_.a2 = (1 - high.alpha) / high_a0;
}

double SpeakerCone::Section::Step(double x) {
  const double y = b0 * x + s1;
  s1 = b1 * x - a1 * y + s2;
  s2 = b2 * x - a2 * y;
  return y;
}

void SpeakerCone::Process(std::span<float> samples) {
  for (float& sample : samples) {
    const double x = sample;
    sample = static_cast<float>(low_pass_.Step(high_pass_.Step(x)));
    if (x == 0 && std::fabs(high_pass_.s1) < kNegligible && std::fabs(high_pass_.s2) < kNegligible &&
        std::fabs(low_pass_.s1) < kNegligible && std::fabs(low_pass_.s2) < kNegligible) {
      high_pass_.s1 = high_pass_.s2 = low_pass_.s1 = low_pass_.s2 = 0;
    }
  }
}

}  // namespace platform::sound
