// The speaker cone's response, its continuity across buffers, and the
// silence after a tone.
#include "platform/sound/speaker_cone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <span>
#include <vector>

namespace platform::sound {
namespace {

constexpr double kRateHz = 48000;

double Rms(const std::vector<float>& x, std::size_t from) {
  double sum = 0;
  for (std::size_t i = from; i < x.size(); ++i) sum += static_cast<double>(x[i]) * x[i];
  return std::sqrt(sum / static_cast<double>(x.size() - from));
}

TEST(SpeakerCone, PassesTheMiddleAndCutsTheBassAndTheTop) {
  // The ranges: the analog band-pass (12 dB per octave below 300 Hz, with
  // its lift just above, and above 5 kHz, -3 dB at each corner) within
  // about 1.5 dB, what the bilinear transform may take away near the top.
  const struct {
    double frequency_hz, lowest_db, highest_db;
  } cases[] = {{50, -33, -29}, {100, -20, -17}, {420, 0.5, 2},
               {1000, -1, 1},  {5000, -4, -2},  {10000, -16, -12.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frequency_hz);
    // One second; the last half, a whole number of periods, is measured.
    std::vector<float> x(static_cast<std::size_t>(kRateHz));
    for (std::size_t n = 0; n < x.size(); ++n) {
      x[n] = static_cast<float>(
          0.2 * std::sin(2 * std::numbers::pi * c.frequency_hz * static_cast<double>(n) / kRateHz));
    }
    const double in = Rms(x, x.size() / 2);
    SpeakerCone cone(kRateHz);
    cone.Process(x);
    const double gain_db = 20 * std::log10(Rms(x, x.size() / 2) / in);
    EXPECT_GE(gain_db, c.lowest_db);
    EXPECT_LE(gain_db, c.highest_db);
  }
}

TEST(SpeakerCone, BuffersSplitAnywhereComeOutTheSameAndSilenceReturnsExactly) {
  // A square-ish burst with some noise, then silence long enough for the
  // tail to die away.
  std::vector<float> input(2048, 0.0f);
  std::mt19937 random(15);
  std::uniform_real_distribution<float> noise(-0.01f, 0.01f);
  for (std::size_t n = 0; n < 512; ++n) input[n] = ((n / 55) % 2 == 0 ? 0.2f : -0.2f) + noise(random);

  std::vector<float> whole = input;
  SpeakerCone(kRateHz).Process(whole);
  // The tail ends in exact silence, and stays there.
  const auto last_sound = std::find_if(whole.rbegin(), whole.rend(), [](float s) { return s != 0; });
  ASSERT_NE(last_sound, whole.rend());
  EXPECT_LT(whole.rend() - last_sound, 512 + 1440) << "silence returns within 30 ms";

  for (std::size_t split = 0; split <= input.size(); ++split) {
    std::vector<float> parts = input;
    SpeakerCone cone(kRateHz);
    cone.Process(std::span(parts).first(split));
    cone.Process(std::span(parts).subspan(split));
    ASSERT_EQ(std::memcmp(parts.data(), whole.data(), whole.size() * sizeof(float)), 0)
        << "split at " << split;
  }
}

}  // namespace
}  // namespace platform::sound
