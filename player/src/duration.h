// How long a note or rest lasts, in whole milliseconds:
//   base = ((60 / tempo) * 4000) * length
// in 80-bit extended arithmetic, each operation rounded to nearest-even in
// that order; a staccato note sounds for base / 3, rounded the same way. The
// last value is truncated toward zero and must lie in 0..65535.
#pragma once

#include <cstdint>

#include "extended.h"
#include "real48.h"

namespace tonekit::detail {

inline constexpr int kSecondsPerMinute = 60;
inline constexpr int kWholeNoteMsAtOneBeatPerSecond = 4000;
inline constexpr int kStaccatoDivisor = 3;

// Every rounded intermediate, in the order they are computed.
struct DurationSteps {
  Extended seconds_per_beat;  // 60 / tempo
  Extended whole_note_ms;     // that * 4000
  Extended base_ms;           // that * length
  Extended third_ms;          // base / 3 (the sounding part of a staccato note)
};

// Requires tempo != 0.
DurationSteps ComputeDurationSteps(std::int16_t tempo, const Real48& length);

// The count, or the run-time error the computation ends the program with:
// 200 for tempo 0 (a division by zero), 201 for a count outside 0..65535.
struct DurationOutcome {
  int error_code = 0;  // 0 when the count is good
  std::uint16_t duration_ms = 0;
  bool ok() const { return error_code == 0; }
};

// A note; staccato gives the sounding third.
DurationOutcome NoteDurationMs(std::int16_t tempo, const Real48& length, bool staccato);
// A rest: never staccato.
inline DurationOutcome RestDurationMs(std::int16_t tempo, const Real48& length) {
  return NoteDurationMs(tempo, length, false);
}

}  // namespace tonekit::detail
