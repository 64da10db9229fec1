// The sound options of play, song, beep and render (--volume, --tone,
// --speaker) over the variables the demo reads too (TONEKIT_VOLUME,
// TONEKIT_TONE, TONEKIT_SPEAKER).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/sound/sound_settings.h"

namespace tonekit_cli {

// As given on the command line; nullopt: not given.
struct SoundOptions {
  std::optional<std::string> volume;
  std::optional<std::string> tone;
  std::optional<std::string> speaker;
};

struct SoundChoice {
  platform::sound::SoundSettings settings;
  std::string error;  // one line naming the variable or option and its value; empty for none
};

// The variables read through `get`, then the options over them. The first
// value refused is the error: a command refuses to play on a guess.
SoundChoice ChooseSound(const SoundOptions& options, const std::function<const char*(const char*)>& get);

}  // namespace tonekit_cli
