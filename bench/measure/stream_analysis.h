// Where each tone of a recorded speaker stream starts and ends, against
// where the program's timeline says it should. Pure: samples and the
// expected tones go in, positions and errors come out.
//
// Consecutive legato notes leave no silence between them, and a note that
// follows itself may show no edge at all at its start: the boundary is only
// seen in the phase of the wave. So each boundary is first found roughly
// (an edge out of or into silence, or the first zero crossing off the old
// tone's grid), then placed to the sample by matching the synthesizer's own
// band-limited wave against the stream around it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/sound/square_wave.h"

namespace tonekit_bench {

inline constexpr int kStreamRateHz = platform::sound::kSampleRateHz;
// A placement that leaves less than this misfit (RMS, in units of the
// wave's level) is the wave itself; an exact one leaves about 1e-4.
inline constexpr double kGoodFit = 0.02;

// A tone as the timeline has it, in output samples from the first tone's
// start (so the first starts at 0).
struct ExpectedTone {
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::uint16_t divisor = 0;  // timer channel 2; the tone is 1193182 / divisor Hz
};

// Tones from a log of program times in microseconds: each a start and an
// end; tones of no length are left out (they make no sound).
struct TimedTone {
  std::int64_t start_us = 0;
  std::int64_t end_us = 0;
  std::uint16_t divisor = 0;
};
std::vector<ExpectedTone> ToSamples(const std::vector<TimedTone>& tones);

struct Boundary {
  int tone = 0;
  bool start = true;          // the tone's start, else its end
  std::int64_t expected = 0;  // from the first tone's start
  std::int64_t landed = 0;    // likewise
  double residual = 0;        // RMS misfit of the wave around it, in units of its amplitude
  std::int64_t Error() const { return landed - expected; }
};

struct TimingReport {
  bool ok = false;
  std::string problem;            // why not, when not ok
  std::int64_t first_sample = 0;  // where the first tone starts in the stream
  double amplitude = 0;           // the wave's level, as a fraction of full scale
  std::vector<Boundary> boundaries;

  // The largest |error| over all starts and ends, with its sign.
  Boundary Worst() const;
  // The error at the end of the last tone: how far the whole has drifted.
  std::int64_t Drift() const;
  double MeanAbsError() const;
  double WorstResidual() const;
  // Boundaries where no placement fits the wave (misfit above kGoodFit):
  // not where the analysis looked, or not a clean change.
  int Unmatched() const;
};

// `samples`: the stream scaled to -1..1; `from`: where to start looking for
// the first tone.
TimingReport AnalyzeTiming(std::span<const float> samples, const std::vector<ExpectedTone>& expected,
                           std::int64_t from = 0);

// Signed 16-bit little-endian mono, scaled to -1..1 (32767 is 1).
std::vector<float> DecodeS16Le(std::span<const unsigned char> bytes);

}  // namespace tonekit_bench
