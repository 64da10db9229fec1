/*
 * Turns a beep command line into a BeepPlan and plays that plan with timed speaker on and off
 * calls. ParseBeep stops at the first bad option and leaves a message in the plan's error, while
 * help, version and the sound choices are only recorded. PlayBeep looks at none of these, so its
 * caller has to act on them first. PlayBeep then runs the whole list of tones once, or once for
 * each line or character it copies. Parsing goes through getopt_long, whose state is global to the
 * process, so two parses must not overlap.
 */
#include "beep.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <istream>
#include <limits>
#include <ostream>

#include "platform/speaker.h"

namespace tonekit_cli {
namespace {

// beep reads a frequency as a real and rounds it to the nearest whole Hz.
bool ParseFrequency(const char* text, std::uint16_t& hz) {
  // strtod leaves end at the first character it did not use, so empty text and trailing text such
  // as 440Hz are both refused. The test is written as !(value >= 0) because NaN fails every
  // comparison and is thus refused with the negatives. The limit of 20000 keeps the rounded result
  // within 16 bits; 440.5 becomes 441.
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(value >= 0) || value > 20000) return false;
  hz = static_cast<std::uint16_t>(std::lround(value));
  return true;
}

// Takes plain decimal digits over the whole text. from_chars skips no blanks and takes no sign for
// an unsigned type, so " 5", "-1" and "+1" fail, as do empty text, trailing characters and numbers
// above 4294967295. Zero is accepted.
bool ParseCount(const char* text, std::uint32_t& value) {
  const char* end = text + std::char_traits<char>::length(text);
  const auto [ptr, ec] = std::from_chars(text, end, value);
  return ec == std::errc() && ptr == end && end != text;
}

// The speaker waits in 16-bit milliseconds.
void WaitLongMs(std::uint32_t ms) {
  // 70000 ms is waited as 65535 and then 4465; 0 ms makes no call at all.
  while (ms > 0) {
    const auto step = static_cast<std::uint16_t>(std::min<std::uint32_t>(ms, 65535));
    platform::WaitMs(step);
    ms -= step;
  }
}

// Plays each tone in the order of the plan and leaves the speaker off after each repeat. A tone
// with 0 repeats is still described when verbose, but makes no sound and no delay.
void PlayTones(const BeepPlan& plan, std::ostream& log) {
  for (const BeepTone& tone : plan.tones) {
    if (plan.verbose) {
      log << "[tonekit beep] " << tone.repeats << " times " << tone.length_ms << " ms beeps ("
          << tone.delay_ms << " delay between, " << (tone.delay_after_last ? tone.delay_ms : 0)
          << " delay after) @ " << tone.frequency_hz << " Hz\n";
    }
    for (std::uint32_t r = 0; r < tone.repeats; ++r) {
      platform::SpeakerOn(tone.frequency_hz);
      WaitLongMs(tone.length_ms);
      platform::SpeakerOff();
      // With 3 repeats and a delay of 100 ms, -d waits twice, 200 ms in all, and -D waits three
      // times, 300 ms. The delay after the last repeat also separates this tone from the next one
      // in the plan.
      if (r + 1 < tone.repeats || tone.delay_after_last) WaitLongMs(tone.delay_ms);
    }
  }
}

}  // namespace

const char* const kBeepHelp =
    "Usage: tonekit beep [-f FREQ] [-l LEN] [-r REPS] [-d DELAY|-D DELAY] [-s|-c]\n"
    "                    [-e DEVICE] [--verbose|--debug] [-n|--new ...]\n"
    "       tonekit beep -h|--help | -v|-V|--version\n"
    "\n"
    "The options of the beep utility, played on the sound card with the PC\n"
    "speaker's tone (the frequency through the PC timer's divisor; below 19 Hz\n"
    "it stays silent).\n"
    "\n"
    "  -f FREQ     frequency in Hz, 0 to 20000, rounded to a whole Hz (440)\n"
    "  -l LEN      length of the tone in ms (200)\n"
    "  -r REPS     repeat the tone REPS times (1)\n"
    "  -d DELAY    delay between repeats in ms, none after the last (100)\n"
    "  -D DELAY    delay between repeats and after the last, in ms\n"
    "  -n, --new   start a new tone; the options after it are for that one\n"
    "  -s          copy standard input to standard output, beeping after\n"
    "              each line\n"
    "  -c          the same, beeping after each character\n"
    "  -e DEVICE   an input device (/dev/input/...): the PC speaker there, as\n"
    "              --speaker pc:DEVICE; any other device is accepted and the\n"
    "              sound card plays\n"
    "  --verbose, --debug  describe each tone on standard error\n"
    "  -h, --help  print this help and exit\n"
    "  -v, -V, --version  print the version and exit\n"
    "  --volume PERCENT  0 to 100 percent of the default volume (100)\n"
    "  --tone TONE  clean, the square wave (the default), or speaker, a PC\n"
    "              speaker's cone\n"
    "  --speaker SPEAKER  card, the sound card (the default); pc, the\n"
    "              machine's PC speaker; pc:PATH, that input device\n"
    "\n"
    "All of beep's options are here. TONEKIT_VOLUME, TONEKIT_TONE and\n"
    "TONEKIT_SPEAKER give the last three's defaults. Without a sound device\n"
    "the exit status is 3 and nothing plays.\n";

// The long options of our own, beyond beep's.
constexpr int kVolume = 1000;
// These codes lie above any character value, so in the switch they cannot be taken for a short
// option's letter.
constexpr int kTone = 1001;
constexpr int kSpeaker = 1002;

// getopt_long wants an argv of writable strings ended by a null pointer, so the arguments are
// copied into storage and pointed to from there. Element 0 is the program's name, which the scan
// skips. storage must not change during the scan, as optarg points into it.
BeepPlan ParseBeep(const std::vector<std::string>& args) {
  BeepPlan plan;
  std::vector<std::string> storage = args;
  std::vector<char*> argv;
  std::string name = "tonekit beep";
  argv.push_back(name.data());
  for (std::string& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  static const option kLong[] = {
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'v'},
      {"new", no_argument, nullptr, 'n'},
      {"verbose", no_argument, nullptr, 'X'},
      {"debug", no_argument, nullptr, 'X'},
      {"volume", required_argument, nullptr, kVolume},
      {"tone", required_argument, nullptr, kTone},
      {"speaker", required_argument, nullptr, kSpeaker},
      {nullptr, 0, nullptr, 0},
  };
  optind = 0;  // a fresh scan (glibc)
  // Keeps getopt from printing messages of its own; errors go back in plan.error instead.
  opterr = 0;
  const int argc = static_cast<int>(argv.size()) - 1;
  // The leading + stops the scan at the first argument that is not an option, and the check after
  // the loop then reports it. The length of argv passed here leaves out the closing null.
  for (int c; (c = getopt_long(argc, argv.data(), "+f:l:r:d:D:schvVne:", kLong, nullptr)) != -1;) {
    // Looked up anew for each option, since -n appends to the vector and may move its elements.
    // Options before the first -n thus set the tone the plan starts with, and each -n starts again
    // from the defaults, not from the tone before.
    BeepTone& tone = plan.tones.back();
    bool ok = true;
    switch (c) {
      case 'f':
        ok = ParseFrequency(optarg, tone.frequency_hz);
        break;
      case 'l':
        ok = ParseCount(optarg, tone.length_ms);
        break;
      case 'r':
        ok = ParseCount(optarg, tone.repeats);
        break;
      case 'd':
      case 'D':
        ok = ParseCount(optarg, tone.delay_ms);
        // The later of -d and -D decides both values: -D 50 -d 20 gives 20 ms with none after the
        // last repeat.
        tone.delay_after_last = c == 'D';
        break;
      case 's':
        plan.input = BeepPlan::Input::kLines;
        break;
      case 'c':
        plan.input = BeepPlan::Input::kCharacters;
        break;
      case 'n':
        plan.tones.emplace_back();
        break;
      case 'e':
        plan.device = optarg;
        break;
      case 'X':
        plan.verbose = true;
        break;
      case kVolume:
        plan.sound.volume = optarg;
        break;
      case kTone:
        plan.sound.tone = optarg;
        break;
      case kSpeaker:
        plan.sound.speaker = optarg;
        break;
      case 'h':
        plan.help = true;
        break;
      case 'v':
      case 'V':
        plan.version = true;
        break;
      default:
        // optopt holds the letter of a bad short option. It is 0 for an unknown long option and
        // 1000 or more for one of our own without its value; those have no letter to show, so the
        // argument just scanned is quoted.
        plan.error = optopt != 0 && optopt < kVolume
                         ? std::string("invalid option or missing value: -") + static_cast<char>(optopt)
                         : "invalid option or missing value: " +
                               std::string(argv[static_cast<std::size_t>(optind - 1)]);
        return plan;
    }
    if (!ok) {
      // Only the options with numbers can clear ok, so c is a printable letter here and optarg is
      // set.
      plan.error = std::string("invalid value for -") + static_cast<char>(c) + ": " + optarg;
      return plan;
    }
  }
  if (optind < argc)
    plan.error = "unexpected argument: " + std::string(argv[static_cast<std::size_t>(optind)]);
  // beep's -e names an input device (its PC speaker's, or another that
  // takes tones): that is our PC speaker output, unless --speaker chose.
  // A console device (the old way to the speaker) leaves the sound card.
  if (plan.device.starts_with("/dev/input/") && !plan.sound.speaker) plan.sound.speaker = "pc:" + plan.device;
  return plan;
}

// Without -s or -c the input is never read.
void PlayBeep(const BeepPlan& plan, std::istream& input, std::ostream& output, std::ostream& log) {
  if (plan.input == BeepPlan::Input::kNone) {
    PlayTones(plan, log);
    return;
  }
  bool line_open = false;
  // c is an int so that the end of input stays distinct from every byte value.
  for (int c; (c = input.get()) != std::char_traits<char>::eof();) {
    output.put(static_cast<char>(c));
    line_open = c != '\n';
    if (plan.input == BeepPlan::Input::kCharacters || c == '\n') {
      // Flushed before the tones, so the text is visible while they sound and not after.
      output.flush();
      PlayTones(plan, log);
    }
  }
  // In line mode, input "a\nb" beeps twice: once at the line end and once here for b. Empty input
  // leaves line_open false and stays silent.
  output.flush();
  // A last line without its line end is a line too.
  if (plan.input == BeepPlan::Input::kLines && line_open) PlayTones(plan, log);
}

}  // namespace tonekit_cli
