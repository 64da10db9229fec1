/*
 * Settles volume, tone and speaker by layering: the environment's settings come first and each
 * given option overwrites its own part. A refused variable ends the work even when an option would
 * have replaced its value. Callers check error before using settings, which by then may be only
 * partly merged.
 */
#include "sound_choice.h"

namespace tonekit_cli {

namespace sound = platform::sound;

SoundChoice ChooseSound(const SoundOptions& options, const std::function<const char*(const char*)>& get) {
  auto from_environment = sound::SoundSettingsFrom(get);
  SoundChoice choice{from_environment.settings, {}};
  if (!from_environment.problems.empty()) {
    choice.error = from_environment.problems.front();
    return choice;
  }
  if (options.volume) {
    if (const auto percent = sound::ParseVolumePercent(*options.volume)) {
      choice.settings.volume_percent = *percent;
    } else {
      choice.error = sound::RefusedValue("--volume", *options.volume, sound::kVolumeForm);
      return choice;
    }
  }
  if (options.tone) {
    if (const auto tone = sound::ParseTone(*options.tone)) {
      choice.settings.tone = *tone;
    } else {
      choice.error = sound::RefusedValue("--tone", *options.tone, sound::kToneForm);
      return choice;
    }
  }
  // ParseSpeaker writes into the merged settings itself; being the last step, it needs no early
  // return.
  if (options.speaker && !sound::ParseSpeaker(*options.speaker, choice.settings)) {
    choice.error = sound::RefusedValue("--speaker", *options.speaker, sound::kSpeakerForm);
  }
  return choice;
}

}  // namespace tonekit_cli
