// MIDI keys as the library's notes, against the library's table as written
// down for it.
#include "midi/key_note.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

#include "paper_table.h"

namespace {

using tonekit::midi::NoteForKey;

// The table's naturals and sharps by octave mark, from A-3 (key 21) up to
// C+4 (key 108).
using tonekit::paper::kColumns;
using tonekit::paper::kOctaves;
using tonekit::paper::Octave;

TEST(KeyNote, EveryKeyOfTheRangeIsItsOwnSemitoneOfTheTable) {
  int key = 21;
  for (const Octave& octave : kOctaves) {
    for (std::size_t c = 0; c < kColumns.size() && octave.frequency_hz[c] != 0; ++c, ++key) {
      const std::string name = std::string(1, static_cast<char>(std::tolower(kColumns[c][0]))) + octave.mark +
                               (kColumns[c][1] == '#' ? "#" : "");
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
