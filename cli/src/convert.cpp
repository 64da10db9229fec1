/*
 * Converts checked inputs to one output file whose format follows from its extension. WriteVoice
 * builds the whole output in memory first, then writes it to a temporary file and keeps that only
 * if every step succeeded. A failure while reading a score therefore returns before the temporary
 * is made.
 */
#include "convert.h"

#include <algorithm>
#include <filesystem>
#include <iostream>

#include "commands.h"
#include "piano_roll.h"
#include "temporary_file.h"

namespace tonekit_cli {

using tonekit::score::Score;
using tonekit::score::Voice;

// Case does not matter, so Song.MID is MIDI. A name that is only ".mid" has no extension by the
// filesystem library's rules and gives kNone.
VoiceFormat VoiceFormatOf(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  // tolower is undefined for negative values, hence the unsigned char.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".mid" || extension == ".midi") return VoiceFormat::kMidi;
  if (extension == ".tks" || extension == ".txt") return VoiceFormat::kScore;
  if (extension == ".mml") return VoiceFormat::kMml;
  if (extension == ".svg") return VoiceFormat::kPianoRoll;
  return VoiceFormat::kNone;
}

// Reads "1/16" or "16" as 16, and gives 0 for anything that is not a power of two from 1 to 64.
std::uint32_t GridOf(const std::string& text) {
  const std::string number = text.rfind("1/", 0) == 0 ? text.substr(2) : text;
  // Two digits at most, so stoul can neither throw nor overflow.
  if (number.empty() || number.size() > 2 || number.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  const auto grid = static_cast<std::uint32_t>(std::stoul(number));
  // A power of two shares no bit with the number below it: 16 & 15 is 0, while 12 & 11 is 8 and is
  // refused. Zero would pass that test, so the lower bound is needed.
  return grid >= 1 && grid <= 64 && (grid & (grid - 1)) == 0 ? grid : 0;
}

int WriteVoice(Inputs& inputs, const std::string& output, const tonekit::score::ScoreTextOptions& options) {
  const auto errors = inputs.Errors();
  for (const std::string& e : errors) std::cerr << e << '\n';
  if (!errors.empty()) return kExitBadInput;
  const VoiceFormat format = VoiceFormatOf(output);
  if (format == VoiceFormat::kNone) {
    std::cerr << "tonekit: " << output
              << ": unknown output format (write .mid, .midi, .tks, .txt, .mml or .svg)\n";
    return kExitBadInput;
  }
  Voice voice;
  std::string bytes;
  // Every score is given the same voice, or the same bytes for MML, so several inputs end up in
  // one output.
  for (Score& score : inputs.scores()) {
    const auto changed =
        format == VoiceFormat::kMml ? score.WriteMml(bytes, options) : score.ReadVoice(voice);
    if (changed) {
      std::cerr << changed->ToString() << '\n';
      return kExitBadInput;
    }
  }
  if (format == VoiceFormat::kMml) {
    // Written by the score itself, from its steps.
  } else if (format == VoiceFormat::kMidi) {
    const std::vector<std::uint8_t> midi = tonekit::score::MidiOfVoice(voice);
    bytes.assign(midi.begin(), midi.end());
  } else if (format == VoiceFormat::kPianoRoll) {
    // Untitled, the picture is named after its file.
    if (voice.title.empty() && !inputs.scores().empty())
      voice.title = std::filesystem::path(inputs.scores().front().name()).filename().string();
    bytes = PianoRollSvg(voice);
  } else {
    bytes = tonekit::score::ScoreTextOfVoice(voice, options);
  }

  TemporaryBeside temporary(output);
  bool written = temporary.fd() >= 0;
  // write may take only part of the bytes, so at moves on by what was taken. An interrupted call
  // is repeated from the same place; a result of 0 or another error ends the loop as a failure.
  for (std::size_t at = 0; written && at < bytes.size();) {
    const ssize_t n = write(temporary.fd(), bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    at += static_cast<std::size_t>(std::max<ssize_t>(n, 0));
  }
  // Synced and closed before Keep(), so a late write error is still found while the file can be
  // given up.
  written = written && fsync(temporary.fd()) == 0;
  if (temporary.fd() >= 0) close(temporary.fd());
  if (!written || !temporary.Keep()) {
    std::cerr << "tonekit: cannot write " << output << ": "
              << (temporary.error().empty() ? std::strerror(errno) : temporary.error()) << '\n';
    return 1;
  }
  return 0;
}

}  // namespace tonekit_cli
