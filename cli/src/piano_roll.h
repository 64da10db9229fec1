// A piano roll of what will sound, as an SVG picture: time across, pitch
// up, one bar per note labelled with its name, rests on a row of their own,
// the title and tempo above; notes left out of the voice drawn faint.
#pragma once

#include <string>

#include "tonekit/midi.h"

namespace tonekit_cli {

struct PianoRollLayout {
  double left_px = 60;   // the note names' margin
  double top_px = 56;    // the title and tempo above
  double row_px = 14;    // a key's height
  double px_per_ms = 0;  // 0: 0.15 (150 px a second), narrower for a long piece
};

// Each bar is a <rect class="note"> (or "left-out", or "rest") with
// data-start-ms, data-end-ms and, for a note, data-key and data-name.
std::string PianoRollSvg(const tonekit::score::Voice& voice, PianoRollLayout layout = {});

}  // namespace tonekit_cli
