/*
 * Turns option text into a volume percentage or a tone, with an empty optional for text that does
 * not fit.
 */
#include "platform/sound/sound_options.h"

#include <algorithm>
#include <charconv>

namespace platform::sound {

std::optional<int> ParseVolumePercent(std::string_view text) {
  // Digits only: from_chars would also take a minus sign.
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  int percent = 0;
  const auto [next, error] = std::from_chars(text.data(), text.data() + text.size(), percent);
  // A number too large for int, such as 99999999999, comes back as an error; leading zeros pass,
  // so "007" gives 7.
  if (error != std::errc{} || next != text.data() + text.size() || percent > kFullVolumePercent) {
    return std::nullopt;
  }
  return percent;
}

std::optional<Tone> ParseTone(std::string_view text) {
  if (text == "clean") return Tone::kClean;
  if (text == "speaker") return Tone::kSpeaker;
  return std::nullopt;
}

}  // namespace platform::sound
