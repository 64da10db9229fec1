/*
 * Builds sound settings from variables fetched through the caller's lookup function. An unset,
 * empty or refused variable leaves its default in place, and a refusal adds one line to the
 * problems while the remaining variables are still read.
 */
#include "platform/sound/sound_settings.h"

namespace platform::sound {

// Settings change only on success; "card" clears an earlier PC speaker choice.
bool ParseSpeaker(std::string_view text, SoundSettings& settings) {
  if (text == "card") {
    settings.pc_speaker.reset();
    return true;
  }
  auto pc = ParsePcSpeakerChoice(text);
  if (!pc) return false;
  settings.pc_speaker = std::move(*pc);
  return true;
}

std::string RefusedValue(std::string_view name, std::string_view value, std::string_view form) {
  std::string line(name);
  line += "=\"";
  line += value;
  line += "\" is not ";
  line += form;
  return line;
}

SettingsFromEnvironment SoundSettingsFrom(const std::function<const char*(const char*)>& get) {
  SettingsFromEnvironment result;
  auto value = [&](const char* name) -> std::string_view {
    const char* text = get(name);
    // A string_view must not be built from null, so unset reads as empty. The view borrows the
    // getter's text, which must outlive its use below.
    return text == nullptr ? std::string_view() : std::string_view(text);
  };
  if (const auto text = value(kVolumeVariable); !text.empty()) {
    if (const auto percent = ParseVolumePercent(text)) {
      result.settings.volume_percent = *percent;
    } else {
      result.problems.push_back(RefusedValue(kVolumeVariable, text, kVolumeForm));
    }
  }
  if (const auto text = value(kToneVariable); !text.empty()) {
    if (const auto tone = ParseTone(text)) {
      result.settings.tone = *tone;
    } else {
      result.problems.push_back(RefusedValue(kToneVariable, text, kToneForm));
    }
  }
  if (const auto text = value(kSpeakerVariable); !text.empty() && !ParseSpeaker(text, result.settings)) {
    result.problems.push_back(RefusedValue(kSpeakerVariable, text, kSpeakerForm));
  }
  return result;
}

}  // namespace platform::sound
