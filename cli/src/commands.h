// The tonekit command's subcommands, apart from the parsing of its command
// line. Each returns the process's exit code.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "inputs.h"
#include "platform/sound/sound_settings.h"

namespace tonekit_cli {

// Exit codes beyond 0 and 1.
inline constexpr int kExitBadInput = 2;
inline constexpr int kExitNoSound = 3;

// The note table: each name the player knows, its table frequency, the
// timer divisor the speaker gets for it and the tone that divisor makes.
void PrintNotes(std::ostream& out);

// One step on the note player: PlayTone, PlaySilence, or nothing for a
// title.
void PlayStep(const tonekit::score::Step& step);

struct PlayOptions {
  bool quiet = false;         // no progress line
  bool allow_silent = false;  // play on the wall clock without a device
  bool print_titles = false;  // each title once as a line on stdout
  platform::sound::SoundSettings sound;
};

// Runs `body` as a program on the sound card (or the PC speaker the
// settings choose: one that cannot be opened is a line on stderr, and the
// sound card plays): no device is a line on stderr and exit 3 before it
// starts (unless allow_silent), a device lost meanwhile exit 3 after it
// ends; Ctrl-C 130. `ended` runs as the program ends, however it ends.
int RunOnSoundCard(bool allow_silent, const platform::sound::SoundSettings& sound,
                   const std::function<void()>& body, const std::function<void()>& ended = {});

// Checks every input, then plays them in order on the sound card. Errors on
// stderr: bad input (exit 2) before any sound; no device (exit 3) before the
// first note; a device lost meanwhile (exit 3) after the end; Ctrl-C 130.
int Play(Inputs& inputs, const PlayOptions& options);

}  // namespace tonekit_cli
