// tonekit beep: the options and meanings of the Linux beep utility, on the
// emulated speaker.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "sound_choice.h"

namespace tonekit_cli {

struct BeepTone {
  std::uint16_t frequency_hz = 440;  // below 19 Hz the speaker stays silent
  std::uint32_t length_ms = 200;
  std::uint32_t repeats = 1;
  std::uint32_t delay_ms = 100;  // between repeats
  bool delay_after_last = false;
};

struct BeepPlan {
  enum class Input : std::uint8_t { kNone, kLines, kCharacters };
  std::vector<BeepTone> tones{BeepTone{}};  // one per -n, in order
  Input input = Input::kNone;
  std::string device;  // -e: an input device becomes the PC speaker's path
  SoundOptions sound;  // --volume, --tone, --speaker
  bool verbose = false;
  bool help = false;
  bool version = false;
  std::string error;  // a usage error, empty for none
};

// Reads beep's options (args without the program and subcommand names).
BeepPlan ParseBeep(const std::vector<std::string>& args);

// The help text, starting "Usage: tonekit beep ".
extern const char* const kBeepHelp;

// Plays the plan on the running program's speaker. With -s or -c, copies
// `input` to `output` and plays every tone after each line or character.
// Verbose: each tone described on `log` before it plays.
void PlayBeep(const BeepPlan& plan, std::istream& input, std::ostream& output, std::ostream& log);

}  // namespace tonekit_cli
