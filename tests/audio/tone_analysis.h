// Reading back a recorded speaker stream: where each change landed, how far
// the whole drifted, and what frequency each tone had.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tonekit_test {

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

// Signed 16-bit little-endian mono, scaled to -1..1 (32767 is 1).
std::vector<float> ReadS16Le(const std::string& path);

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

}  // namespace tonekit_test
