// `tonekit piano`: the piano program on the terminal.
#pragma once

#include "tonekit/piano_program.h"

namespace tonekit_cli {

// Runs the piano in this terminal; without one, says so and returns 1.
int RunPiano(const tonekit::piano::PianoOptions& options);

}  // namespace tonekit_cli
