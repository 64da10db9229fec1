// The user's choice of how the speaker sounds: its volume, its tone, and
// whether the machine's real PC speaker plays instead of the sound card.
// Pure; the hosts take it ready made, the demo and library programs from
// the environment, the command from its options too.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sound/pc_speaker.h"
#include "platform/sound/sound_options.h"

namespace platform::sound {

struct SoundSettings {
  int volume_percent = kFullVolumePercent;  // of the sound card's output
  Tone tone = Tone::kClean;                 // of the sound card's output
  // The real PC speaker instead of the sound card; nullopt: the sound card.
  std::optional<PcSpeakerChoice> pc_speaker;
  friend bool operator==(const SoundSettings&, const SoundSettings&) = default;
};

// What ParseSpeaker accepts, for a message about a value it refused.
inline constexpr std::string_view kSpeakerForm = "card, pc, or pc:PATH for an input device";

// "card" (the sound card), "pc" or "pc:PATH" into settings.pc_speaker;
// false, leaving it as it was, for anything else.
bool ParseSpeaker(std::string_view text, SoundSettings& settings);

// The names of the variables, for messages.
inline constexpr const char* kVolumeVariable = "TONEKIT_VOLUME";
inline constexpr const char* kToneVariable = "TONEKIT_TONE";
inline constexpr const char* kSpeakerVariable = "TONEKIT_SPEAKER";

struct SettingsFromEnvironment {
  SoundSettings settings;
  // One line for each value refused, which keeps its default:
  // TONEKIT_VOLUME="loud" is not a whole number from 0 to 100 (percent)
  std::vector<std::string> problems;
};

// TONEKIT_VOLUME, TONEKIT_TONE and TONEKIT_SPEAKER, read through `get`
// (getenv, or a table in tests); unset or empty is the default.
SettingsFromEnvironment SoundSettingsFrom(const std::function<const char*(const char*)>& get);

// The line for a value `form` does not describe: NAME="value" is not FORM.
std::string RefusedValue(std::string_view name, std::string_view value, std::string_view form);

}  // namespace platform::sound
