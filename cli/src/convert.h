// tonekit convert, and render to a MIDI file: what a score or MIDI file
// plays, written as MIDI, or as a score or PLAY string to edit.
#pragma once

#include <string>

#include "inputs.h"
#include "tonekit/midi.h"

namespace tonekit_cli {

// What a file written from a voice is, by its extension (any case).
enum class VoiceFormat { kMidi, kScore, kMml, kPianoRoll, kNone };
// .mid and .midi MIDI; .tks and .txt a score; .mml a PLAY string; .svg a
// piano roll; anything else none.
VoiceFormat VoiceFormatOf(const std::string& path);

// "1/16" or "16": the grid of --quantize, 0 for neither.
std::uint32_t GridOf(const std::string& text);

// The one input's voice into `output`, whole or not at all. Bad input exit
// 2 (nothing written), a failed write 1.
int WriteVoice(Inputs& inputs, const std::string& output, const tonekit::score::ScoreTextOptions& options);

}  // namespace tonekit_cli
