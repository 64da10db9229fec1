// A MIDI file's pass, as the score readers' passes: one voice of it as
// steps, checked whole before anything sounds.
#pragma once

#include <functional>
#include <string>

#include "timeline.h"
#include "tonekit/midi.h"

namespace tonekit::score::detail {

// Each note of the file as it ends: true for a stretch that sounds in the
// voice, false for one left out (by the voice rule, or its channel or track).
using MidiNoteSink = std::function<void(const TimedNote&)>;

// Without a callback in `out`, the check pass. `on_note`, if set, gets
// every note; `tempo_bpm` the file's first tempo.
PassResult ReadMidi(const std::string& path, const MidiOptions& options, Diagnostics& diagnostics,
                    StepOut& out, const MidiNoteSink* on_note = nullptr, double* tempo_bpm = nullptr);

}  // namespace tonekit::score::detail
