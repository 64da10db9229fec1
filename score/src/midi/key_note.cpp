// The library's table holds its 88 naturals and sharps first, a semitone
// apart from A-3 up: the same semitones as the keys of a piano, 21 to 108.
// So the key's own semitone is the nearest pitch in the table, even where
// the table's low octaves are rounded off true pitch.
#include "midi/key_note.h"

#include <array>

#include "note_table.h"

namespace tonekit::midi {
namespace {

using tonekit::detail::NoteTable;

constexpr std::size_t kKeyCount = kHighestKey - kLowestKey + 1;

constexpr bool SemitonesFirst() {
  if (NoteTable[0].name != "A-3" || NoteTable[kKeyCount - 1].name != "C+4") return false;
  for (std::size_t i = 1; i < kKeyCount; ++i)
    if (NoteTable[i].frequency_hz <= NoteTable[i - 1].frequency_hz ||
        (NoteTable[i].name.size() > 1 && NoteTable[i].name.back() == 'B'))
      return false;
  return true;
}
static_assert(SemitonesFirst());

// The names in lower case, as a score writes them.
struct LowerNames {
  std::array<std::array<char, 4>, kKeyCount> text{};
};

constexpr LowerNames MakeLowerNames() {
  LowerNames names;
  for (std::size_t i = 0; i < kKeyCount; ++i) {
    const std::string_view name = NoteTable[i].name;
    for (std::size_t c = 0; c < name.size(); ++c)
      names.text[i][c] = name[c] >= 'A' && name[c] <= 'Z' ? static_cast<char>(name[c] - 'A' + 'a') : name[c];
  }
  return names;
}

constexpr LowerNames kLowerNames = MakeLowerNames();

}  // namespace

LibraryNote NoteForKey(int key) {
  if (key < kLowestKey) key += (kLowestKey - key + 11) / 12 * 12;
  if (key > kHighestKey) key -= (key - kHighestKey + 11) / 12 * 12;
  const auto i = static_cast<std::size_t>(key - kLowestKey);
  return {std::string_view(kLowerNames.text[i].data(), NoteTable[i].name.size()), NoteTable[i].frequency_hz,
          static_cast<std::uint8_t>(key)};
}

}  // namespace tonekit::midi
