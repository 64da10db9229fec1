/*
 * Searches the input devices in sysfs under a given root and returns the node of the one that both
 * takes tones and belongs to pcspkr, or else a reason. Names are gathered and sorted first, then
 * each is tested by its capability bitmap and, if that passes, by its resolved parent. A failed
 * read or lookup counts as no match.
 */
#include "pc_speaker_discovery.h"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace platform::sound {
namespace {

namespace fs = std::filesystem;

std::string ReadSmallFile(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool IsEventName(const std::string& name) {
  return name.size() > 5 && name.starts_with("event") &&
         std::all_of(name.begin() + 5, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool TakesTones(std::string_view snd_capabilities) {
  constexpr std::string_view kSpace = " \t\n";
  const auto end = snd_capabilities.find_last_not_of(kSpace);
  if (end == std::string_view::npos) return false;
  const auto start = snd_capabilities.find_last_of(kSpace, end) + 1;  // npos + 1 == 0
  // The sound bits all lie in the last, least significant word.
  const std::string_view word = snd_capabilities.substr(start, end + 1 - start);
  std::uint64_t bits = 0;
  // For "0 6\n" the word is "6", binary 110, so bit 2, SND_TONE, is set. Overflow or a stray
  // character refuses the word.
  const auto [next, error] = std::from_chars(word.data(), word.data() + word.size(), bits, 16);
  return error == std::errc{} && next == word.data() + word.size() && (bits >> SND_TONE & 1) != 0;
}

FoundSpeaker FindPcSpeaker(const fs::path& root) {
  const fs::path classes = root / "sys/class/input";
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(classes, error), end; !error && it != end; it.increment(error)) {
    std::string name = it->path().filename().string();
    if (IsEventName(name)) names.push_back(std::move(name));
  }
  // Directory order is unspecified; sorting makes the choice repeatable. It is text order: event10
  // precedes event2.
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    const fs::path device = classes / name / "device";
    if (!TakesTones(ReadSmallFile(device / "capabilities/snd"))) continue;
    // The link itself is named "device"; only its resolved target carries the name to compare.
    const fs::path parent = fs::canonical(device / "device", error);
    if (error || parent.filename() != "pcspkr") continue;
    return {root / "dev/input" / name, {}};
  }
  return {{},
          "There is no PC speaker here: no input device in " + classes.string() +
              " belongs to the pcspkr driver (is its module loaded?)."};
}

}  // namespace platform::sound
