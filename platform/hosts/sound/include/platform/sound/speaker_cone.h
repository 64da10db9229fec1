// A model of the PC's own small speaker cone, for the sound card's output:
// a band-pass over the synthesized samples. Pure: no device, no threads.
#pragma once

#include <span>

namespace platform::sound {

class SpeakerCone {
 public:
  // The cone's low resonance, below which it gives out, and the corner above
  // which it stops following (see speaker_cone.cpp for why these).
  static constexpr double kLowCornerHz = 300;
  static constexpr double kLowCornerQ = 1.0;  // a mild peak just above the resonance
  static constexpr double kHighCornerHz = 5000;
  static constexpr double kHighCornerQ = 0.7071;  // flat up to the corner

  explicit SpeakerCone(double sample_rate_hz);

  // Filters samples in place, going on from where the last call stopped: a
  // stream cut into buffers anywhere comes out the same. Once the input has
  // been silent long enough for what is left to lie some 200 dB down, the
  // output is exact silence again.
  void Process(std::span<float> samples);

 private:
  // A second-order section (transposed direct form II).
  struct Section {
    double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double s1 = 0, s2 = 0;
    double Step(double x);
  };

  Section high_pass_;
  Section low_pass_;
};

}  // namespace platform::sound
