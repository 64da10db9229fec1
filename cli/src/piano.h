// `tonekit piano`: the piano program on the terminal.
#pragma once

#include <string>

#include "tonekit/piano_program.h"

namespace tonekit_cli {

// Runs the piano in this terminal; without one, says so and returns 1.
// With a `record_path`, what was played is written there as a score when
// the piano ends (1 when it cannot be written).
int RunPiano(const tonekit::piano::PianoOptions& options, const std::string& record_path);

}  // namespace tonekit_cli
