// The machine's real PC speaker, through Linux's input layer (the pcspkr
// driver), or another input device that takes tones, named by path.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/sound/speaker_device.h"

namespace platform::sound {

// Which device: the PC speaker found through sysfs, or one named by path.
struct PcSpeakerChoice {
  std::string path;  // empty: find the PC speaker
  friend bool operator==(const PcSpeakerChoice&, const PcSpeakerChoice&) = default;
};

// What ParsePcSpeakerChoice accepts, for a message about a value it refused.
inline constexpr std::string_view kPcSpeakerChoiceForm = "pc, or pc:PATH for an input device";

// "pc" (find the PC speaker) or "pc:PATH" (that input device); nullopt for
// anything else.
std::optional<PcSpeakerChoice> ParsePcSpeakerChoice(std::string_view text);

// Opens the device write-only, without blocking and without ioctls (so a
// FIFO can stand in for it), and silences it. Only the device found under
// `root` is the PC speaker whose pitch is exact; a device named by path is
// sent the same tones with no promise about their pitch. The reason when it
// cannot be opened names the device and, where access was refused, the
// udev rule that grants it.
OpenedSpeaker OpenPcSpeaker(const PcSpeakerChoice& choice, const std::filesystem::path& root = "/");

}  // namespace platform::sound
