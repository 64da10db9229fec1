// The user's choices for the sound card's output: its volume and its tone.
// Pure rules; the host reads them from TONEKIT_VOLUME and TONEKIT_TONE, the
// command from --volume and --tone.
#pragma once

#include <optional>
#include <string_view>

namespace platform::sound {

inline constexpr int kFullVolumePercent = 100;  // the default
// What ParseVolumePercent accepts, for a message about a value it refused.
inline constexpr std::string_view kVolumeForm = "a whole number from 0 to 100 (percent)";

// "0" to "100", in decimal digits only; nullopt for anything else.
std::optional<int> ParseVolumePercent(std::string_view text);

// The synthesizer's amplitude at volume_percent (0 to 100) of the full
// amplitude, linear in it; at 100 it is full_amplitude itself, so the output
// is bit for bit what it is without a volume.
constexpr double VolumeAmplitude(double full_amplitude, int volume_percent) {
  // 100 / 100.0 is exactly 1.0, and x * 1.0 is exactly x.
  return full_amplitude * (volume_percent / 100.0);
}

enum class Tone {
  kClean,    // the square wave as the timer makes it (the default)
  kSpeaker,  // through a model of the PC's small speaker cone
};
// What ParseTone accepts, for a message about a value it refused.
inline constexpr std::string_view kToneForm = "clean or speaker";

// "clean" or "speaker"; nullopt for anything else.
std::optional<Tone> ParseTone(std::string_view text);

}  // namespace platform::sound
