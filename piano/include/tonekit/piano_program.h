// The `tonekit piano` program: an 80x25 screen with the keyboard picture,
// played with the computer keyboard and the mouse, on any host.
#pragma once

#include <cstdint>

#include "tonekit/piano.h"

namespace platform {
class Host;
}

namespace tonekit::piano {

struct PianoOptions {
  // How long a newly typed key sounds when no repeat follows: the terminal
  // cannot tell the keyboard's repeat delay.
  std::int64_t repeat_delay_ms = TypedKeyHold::kDefaultFirstHoldMs;
};

// The exit code Ctrl-C ends the piano with, as every tonekit command.
inline constexpr int kPianoInterruptExitCode = 130;

// Runs the piano on `host` until Esc (exit code 0) or Ctrl-C (130); a
// run-time error ends it with its own code. The host is shut down on return.
int RunPiano(platform::Host& host, const PianoOptions& options);

}  // namespace tonekit::piano
