// MIDI keys as the library's notes, against the library's table as written
// down for it.
#include "midi/key_note.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

using tonekit::midi::NoteForKey;

// The table's naturals and sharps by octave mark, from A-3 (key 21) up to
// C+4 (key 108).
constexpr std::array<const char*, 12> kColumns = {"a",  "a#", "b", "c",  "c#", "d",
                                                  "d#", "e",  "f", "f#", "g",  "g#"};
struct Octave {
  const char* mark;
  std::array<int, 12> frequency_hz;
};
constexpr std::array<Octave, 8> kOctaves = {{
    {"-3", {28, 29, 31, 33, 35, 37, 39, 41, 44, 46, 49, 52}},
    {"-2", {55, 58, 62, 66, 69, 74, 78, 83, 87, 93, 98, 104}},
    {"-1", {110, 117, 124, 131, 139, 147, 156, 165, 175, 185, 196, 208}},
    {"", {220, 233, 247, 262, 277, 294, 311, 330, 349, 370, 392, 415}},
    {"+1", {440, 466, 494, 524, 554, 588, 622, 660, 698, 740, 784, 830}},
    {"+2", {880, 932, 988, 1048, 1108, 1176, 1244, 1320, 1396, 1480, 1568, 1660}},
    {"+3", {1760, 1864, 1976, 2096, 2216, 2352, 2488, 2640, 2792, 2960, 3136, 3322}},
    {"+4", {3520, 3728, 3952, 4192, 0, 0, 0, 0, 0, 0, 0, 0}},
}};

TEST(KeyNote, EveryKeyOfTheRangeIsItsOwnSemitoneOfTheTable) {
  int key = 21;
  for (const Octave& octave : kOctaves) {
    for (std::size_t c = 0; c < kColumns.size() && octave.frequency_hz[c] != 0; ++c, ++key) {
      const std::string name =
          std::string(1, kColumns[c][0]) + octave.mark + (kColumns[c][1] == '#' ? "#" : "");
      const auto note = NoteForKey(key);
      EXPECT_EQ(note.name, name) << key;
      EXPECT_EQ(note.frequency_hz, octave.frequency_hz[c]) << key;
      EXPECT_EQ(note.key, key);
      // And no other entry lies nearer the key's true pitch, however the
      // low octaves are rounded.
      const double pitch_hz = 440 * std::pow(2.0, (key - 69) / 12.0);
      for (int other = 21; other <= 108; ++other)
        EXPECT_LE(std::abs(note.frequency_hz - pitch_hz), std::abs(NoteForKey(other).frequency_hz - pitch_hz))
            << key;
    }
  }
  EXPECT_EQ(key, 109);
}

TEST(KeyNote, KeysOutsideMoveByOctaves) {
  const struct {
    int key;
    const char* name;
    int frequency_hz;
  } cases[] = {
      {20, "g-3#", 52},    {0, "c-3", 33},     {9, "a-3", 28},     {12, "c-3", 33},
      {109, "c+3#", 2216}, {120, "c+4", 4192}, {127, "g+3", 3136}, {119, "b+4", 3952},
  };
  for (const auto& c : cases) {
    const auto note = NoteForKey(c.key);
    EXPECT_EQ(note.name, c.name) << c.key;
    EXPECT_EQ(note.frequency_hz, c.frequency_hz) << c.key;
    EXPECT_EQ((note.key - c.key) % 12, 0) << c.key;
  }
}

}  // namespace
