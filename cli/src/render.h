// tonekit render: a score to a sound file, offline, at full speed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "inputs.h"
#include "platform/sound/sound_settings.h"

namespace tonekit_cli {

struct RenderOptions {
  // .wav, .flac or .ogg; .mid or .midi the voice as MIDI; .svg a piano roll
  std::string output;
  int sample_rate_hz = 48000;
  // The demo's built-in song: its title slides' waits are played too.
  bool demo_frame = false;
  platform::sound::SoundSettings sound;  // its volume and tone
};

// Checks the input (exit 2), renders it into a temporary file beside the
// output and renames it over the output; on a failure (exit 1) no file is
// left. 16-bit mono WAV and FLAC, Ogg Vorbis.
int Render(Inputs& inputs, const RenderOptions& options);

// The play pass of one score on the note player, on whatever host runs;
// with demo_frame, the demo's waits around each title: a slide-in before
// it, a wipe of the one before, and a wipe after the end. after_step runs
// after each step.
std::optional<tonekit::score::Diagnostic> PlayScore(tonekit::score::Score& score, bool demo_frame,
                                                    const std::function<void()>& after_step = {});

// The demo's waits around a song's titles, in ms: sliding a title in from
// the right to the middle of the 80-column row at 5 ms a column, and wiping
// it, one blank slid through all 81 positions.
std::uint16_t TitleSlideInMs(std::size_t title_length);
inline constexpr std::uint16_t kTitleWipeMs = 81 * 5;

}  // namespace tonekit_cli
