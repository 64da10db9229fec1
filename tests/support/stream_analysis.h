// Reading back a recorded speaker stream, against what was meant to sound.
// Pure: samples and the expected changes go in, positions and errors come
// out. Both analyses place a change by matching the synthesizer's own
// band-limited wave against the stream around it.
//
// AnalyzeStream knows every call a player made, with its stamp: it finds
// where each change landed, how far the whole drifted and what frequency
// each tone had. AnalyzeTiming knows only the tones of a program's timeline:
// it finds where each starts and ends. Consecutive legato notes leave no
// silence between them, and a note that follows itself may show no edge at
// all at its start: the boundary is only seen in the phase of the wave. So
// each boundary is first found roughly (an edge out of or into silence, or
// the first zero crossing off the old tone's grid), then placed to the
// sample.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/sound/square_wave.h"

namespace tonekit_test {

// Signed 16-bit little-endian mono, scaled to -1..1 (32767 is 1).
std::vector<float> DecodeS16Le(std::span<const unsigned char> bytes);
// The same from a file; empty when it cannot be read.
std::vector<float> ReadS16Le(const std::string& path);

// Every change a player made --------------------------------------------------

// One SpeakerChanged call as a player made it.
struct PlayedChange {
  std::int64_t at_us = 0;  // program time the change is stamped with
  bool on = false;
  std::uint16_t divisor = 0;
  std::int64_t called_us = 0;  // the clock when the call was made
};

bool WriteChanges(const std::string& path, const std::vector<PlayedChange>& changes);
// nullopt when the file cannot be read.
std::optional<std::vector<PlayedChange>> ReadChanges(const std::string& path);

struct StreamReport {
  bool ok = false;                     // every change found within the search range
  std::string problem;                 // why not, when not ok
  int changes = 0;                     // audible changes (zero-length notes make none)
  int pinned = 0;                      // changes whose sample the stream fixes exactly
  std::int64_t first_sample = 0;       // where the first change landed
  std::int64_t max_error_samples = 0;  // |landed - expected| over all changes
  std::int64_t drift_samples = 0;      // (last - first landed) - (last - first stamped)
  std::int64_t timeline_samples = 0;   // last - first stamped
  double max_residual_lsb = 0;         // stream against the ideal wave at the landed positions
  double max_frequency_error = 0;      // relative, over tones long enough to measure
  int tones_measured = 0;
};

// Finds every change of `changes` in `samples`: the first fixes the offset,
// each later one is searched within +-search samples of where its stamp says.
// amplitude is the wave's level (as SpeakerAudio plays it).
StreamReport AnalyzeStream(const std::vector<float>& samples, const std::vector<PlayedChange>& changes,
                           double amplitude, int search = 8);

// The tones of a timeline ---------------------------------------------------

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

}  // namespace tonekit_test
