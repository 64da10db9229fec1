// The `tonekit piano` program: an 80x25 screen with the keyboard picture,
// played with the computer keyboard and the mouse, on any host.
#pragma once

#include <cstdint>
#include <string>

#include "tonekit/piano.h"

namespace platform {
class Host;
}

namespace tonekit::piano {

struct PianoOptions {
  // How long a newly typed key sounds when no repeat follows: the terminal
  // cannot tell the keyboard's repeat delay.
  std::int64_t repeat_delay_ms = TypedKeyHold::kDefaultFirstHoldMs;
  // The tempo a recording starts at (quarter notes a minute); Left and
  // Right change it by kTempoStep within the range.
  int tempo = 120;
};

inline constexpr int kLowestRecordTempo = 20;
inline constexpr int kHighestRecordTempo = 300;
inline constexpr int kTempoStep = 5;

// The exit code Ctrl-C ends the piano with, as every tonekit command.
inline constexpr int kPianoInterruptExitCode = 130;

// Runs the piano on `host` until Esc (exit code 0) or Ctrl-C (130); a
// run-time error ends it with its own code. The host is shut down on return.
// With `recorded_score`, what sounded is recorded and set there as a score
// at the tempo last chosen (quantized to sixteenths at it), however the
// piano ended.
int RunPiano(platform::Host& host, const PianoOptions& options, std::string* recorded_score = nullptr);

}  // namespace tonekit::piano
