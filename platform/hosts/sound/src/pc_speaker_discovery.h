// Finding the PC speaker's input device through sysfs.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform::sound {

// True when a sysfs `capabilities/snd` bitmap (hexadecimal words, the most
// significant first) has the SND_TONE bit.
bool TakesTones(std::string_view snd_capabilities);

struct FoundSpeaker {
  std::filesystem::path node;  // empty when there is none
  std::string reason;          // then why, one line
};

// The input device of the pcspkr platform driver that takes tones, as
// root/dev/input/eventN: of root/sys/class/input/event*, the one whose
// device's parent is the platform device `pcspkr` (the device udev names
// /dev/input/by-path/platform-pcspkr-event-spkr). A sound chip's beep takes
// tones too but is never chosen here.
FoundSpeaker FindPcSpeaker(const std::filesystem::path& root);

}  // namespace platform::sound
