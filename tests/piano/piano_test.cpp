// The piano's core: keys to notes, last-note priority, the hold of typed
// keys, and recordings read back as scores.
#include "tonekit/piano.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tonekit/score.h"
#include "tonekit/tonekit.h"

namespace tonekit::piano {
namespace {

// Turns an empty note into a placeholder so that silence can be compared as text. The default "-"
// stands for silence in the expectations below.
std::string NameOr(std::optional<int> note, const char* none = "-") { return note ? NoteName(*note) : none; }

// Spot-checks names and frequencies at both ends of the table and around its octave changes.
// Octaves are named from A, so b is 38 and c is 39, while b+1 (50) directly precedes c+1 (51).
TEST(Piano, NotesAreTheTablesFromA3ToC4) {
  const struct {
    int note;
    const char* name;
    std::uint16_t hz;
  } cases[] = {{0, "a-3", 28},   {3, "c-3", 33},     {38, "b", 247},    {39, "c", 262},   {40, "c#", 277},
               {51, "c+1", 524}, {64, "c+2#", 1108}, {86, "b+4", 3952}, {87, "c+4", 4192}};
  for (const auto& c : cases) {
    EXPECT_EQ(NoteName(c.note), c.name);
    EXPECT_EQ(FrequencyHz(c.note), c.hz) << c.name;
  }
  // A strict rise means that no two notes share a frequency after rounding to whole Hz, and that
  // no table entry is out of order.
  for (int n = 1; n < kNoteCount; ++n) EXPECT_GT(FrequencyHz(n), FrequencyHz(n - 1)) << NoteName(n);
}

// Two lookups can come back empty, and the cases keep them apart: Semitone is empty for a key that
// is not on the piano ("none"), Note for a piano key whose note falls outside the table ("-"). At
// octave -1, Z would be 39 - 48 = -9, so it is silent, while N, nine semitones up, lands on 0,
// a-3.
TEST(Piano, KeysPlayTwoOctavesByPlaceElseByUsCharacter) {
  const struct {
    const char* name;
    int octave;
    char32_t base_key;
    char32_t character;
    const char* expected;  // "-" silent, "none" no piano key
  } cases[] = {
      {"Z is C", 3, 0, 'z', "c"},
      {"the black key above it", 3, 0, 's', "c#"},
      {"M is B, named in the octave that starts at A", 3, 0, 'm', "b+1"},
      {"comma is the C above, as Q", 3, 0, ',', "c+1"},
      {"Q", 3, 0, 'q', "c+1"},
      {"2 is its sharp", 3, 0, '2', "c+1#"},
      {"] is the top", 3, 0, ']', "g+2"},
      {"Shift makes no other key", 3, 0, 'Z', "c"},
      {"the place wins over the character (German Y at Z)", 3, 'z', 'y', "c"},
      {"a layout without Latin letters", 3, 'q', 1081, "c+1"},
      {"A is no key", 3, 0, 'a', "none"},
      {"1, 4 and 8 are no keys", 3, 0, '4', "none"},
      {"nor is a non-Latin character without a place", 3, 0, 1081, "none"},
      {"lowest octave: Z below the table", -1, 0, 'z', "-"},
      {"lowest octave: N is a-3", -1, 0, 'n', "a-3"},
      {"highest octave: Z", 6, 0, 'z', "c+3"},
      {"highest octave: Q is c+4", 6, 0, 'q', "c+4"},
      {"highest octave: 2 above the table", 6, 0, '2', "-"},
  };
  for (const auto& c : cases) {
    KeyMap map;
    // ShiftOctave takes a difference, not a target, so the wanted octave is reached from wherever
    // a new map starts.
    map.ShiftOctave(c.octave - map.octave());
    // The shift is clamped, so a case with an octave out of range would otherwise go on and test a
    // different octave.
    ASSERT_EQ(map.octave(), c.octave);
    const auto semitone = KeyMap::Semitone(c.base_key, c.character);
    const std::string got = semitone ? NameOr(map.Note(*semitone)) : "none";
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

// ShiftOctave clamps to the range and returns whether the octave moved, not whether the whole
// shift fitted: +10 stops at the highest octave and still returns true, and a further +1 returns
// false.
TEST(Piano, OctavesShiftWithinARangeThatReachesTheWholeTable) {
  KeyMap map;
  EXPECT_EQ(map.octave(), KeyMap::kDefaultOctave);
  EXPECT_TRUE(map.ShiftOctave(10));
  EXPECT_EQ(map.octave(), KeyMap::kHighestOctave);
  EXPECT_FALSE(map.ShiftOctave(1));
  EXPECT_TRUE(map.ShiftOctave(-20));
  EXPECT_EQ(map.octave(), KeyMap::kLowestOctave);
  EXPECT_FALSE(map.ShiftOctave(-1));

  std::set<int> reached;
  // The map already stands at the lowest octave after the shifts above, so the counter and the map
  // rise together. The last shift, at the highest octave, has no effect.
  for (int octave = KeyMap::kLowestOctave; octave <= KeyMap::kHighestOctave; ++octave, map.ShiftOctave(1)) {
    for (const PianoKey& k : kPianoKeys)
      if (const auto note = map.Note(k.semitone)) reached.insert(*note);
  }
  // Neighbouring octaves reach many of the same notes, and the set counts each once. Equality with
  // the table size therefore means that no note is out of reach of the keys.
  EXPECT_EQ(reached.size(), static_cast<std::size_t>(kNoteCount));
}

// Checks the order of held keys after each event, not just at the end, since a wrong order may
// show only when an earlier key is released.
TEST(Piano, TheLastKeyPressedSoundsAndReleasingItReturnsToOneStillHeld) {
  struct Event {
    char what;  // 'p' press, 'r' release
    int key;
    const char* sounding_after;
  };
  // Pressing a held key again moves it to the latest place and leaves no second entry behind:
  // after c, e, c, one release of key 0 gives e, and releasing key 4 then gives silence.
  const struct {
    const char* name;
    std::vector<Event> events;
  } cases[] = {
      {"one key", {{'p', 0, "c"}, {'r', 0, "-"}}},
      {"a second key takes over and gives back",
       {{'p', 0, "c"}, {'p', 4, "e"}, {'r', 4, "c"}, {'r', 0, "-"}}},
      {"releasing one not sounding changes nothing",
       {{'p', 0, "c"}, {'p', 4, "e"}, {'r', 0, "e"}, {'r', 4, "-"}}},
      {"back to the latest still held",
       {{'p', 0, "c"}, {'p', 4, "e"}, {'p', 7, "g"}, {'r', 4, "g"}, {'r', 7, "c"}, {'r', 0, "-"}}},
      {"pressed again while held: the latest again",
       {{'p', 0, "c"}, {'p', 4, "e"}, {'p', 0, "c"}, {'r', 0, "e"}, {'r', 4, "-"}}},
      {"a release never pressed", {{'r', 2, "-"}, {'p', 2, "d"}, {'r', 9, "d"}}},
  };
  const KeyMap map;
  for (const auto& c : cases) {
    HeldKeys held;
    std::size_t step = 0;
    for (const Event& e : c.events) {
      if (e.what == 'p') {
        // The key number doubles as the semitone above Z. The dereference needs a note inside the
        // table, which holds for the keys used here at the default octave.
        held.Press(e.key, *map.Note(e.key));
      } else {
        held.Release(e.key);
      }
      EXPECT_EQ(NameOr(held.SoundingNote()), e.sounding_after) << c.name << ", event " << step;
      ++step;
    }
  }
}

// The note is fixed at the press. Looking key 0 up again after the shift would give c+1, so the
// release of key 4 must fall back to the stored c.
TEST(Piano, AKeyPressedKeepsItsNoteAcrossAnOctaveShift) {
  KeyMap map;
  HeldKeys held;
  held.Press(0, *map.Note(0));
  map.ShiftOctave(1);
  held.Press(4, *map.Note(4));
  held.Release(4);
  EXPECT_EQ(NameOr(held.SoundingNote()), "c");
}

// Typed keys on a virtual clock: what sounds at each moment.
TEST(Piano, TypedKeysHoldForTheFirstHoldThenThreeRepeatIntervals) {
  struct Typed {
    std::int64_t at_ms;
    int key;
  };
  struct Check {
    std::int64_t at_ms;
    const char* sounding;
  };
  // The hold after a repeat is three times the last measured interval, with a floor of 60 ms.
  // Repeats at 450, 483 and 516 are 33 ms apart, so the sound ends at 516 + 99 = 615; an interval
  // of 10 ms would give 30, so 60 applies. The gap between a press and its first repeat is not
  // taken as an interval, since it is the keyboard's delay: with none measured, the first repeat
  // holds for the first hold again, 450 + 500 = 950. In the last case the 40 ms measured on c give
  // e 120 ms after its first repeat.
  const struct {
    const char* name;
    std::int64_t first_hold_ms;
    std::vector<Typed> typed;
    std::vector<Check> checks;
  } cases[] = {
      {"a tap sounds the first hold", 500, {{0, 0}}, {{0, "c"}, {499, "c"}, {500, "-"}}},
      {"a longer first hold", 700, {{0, 0}}, {{699, "c"}, {700, "-"}}},
      {"the first repeat holds as a new key: no interval measured yet",
       500,
       {{0, 0}, {450, 0}},
       {{949, "c"}, {950, "-"}}},
      {"held: then three intervals after each repeat",
       500,
       {{0, 0}, {450, 0}, {483, 0}, {516, 0}},
       {{515, "c"}, {516 + 98, "c"}, {516 + 99, "-"}}},
      {"a quick repeat holds at least 60 ms",
       500,
       {{0, 0}, {300, 0}, {310, 0}},
       {{310 + 59, "c"}, {310 + 60, "-"}}},
      {"another key ends the sounding one and starts afresh",
       500,
       {{0, 0}, {100, 4}},
       {{99, "c"}, {100, "e"}, {599, "e"}, {600, "-"}}},
      {"a repeat after the hold ended is a new press",
       400,
       {{0, 0}, {450, 0}, {500, 0}},
       {{420, "-"}, {450, "c"}, {899, "c"}, {900, "-"}}},
      {"the interval is kept for the next key",
       500,
       {{0, 0}, {450, 0}, {490, 0}, {1000, 4}, {1450, 4}},
       {{1450 + 119, "e"}, {1450 + 120, "-"}}},
  };
  const KeyMap map;
  for (const auto& c : cases) {
    // Checks in time order among the typed keys.
    std::vector<std::pair<std::int64_t, int>> timeline;  // (time, index); typed first at equal times
    // Typed keys get the negative indexes -1, -2 and so on, checks get 0 and up. The sign tells
    // the two apart later and also settles their order at equal times.
    for (std::size_t i = 0; i < c.typed.size(); ++i)
      timeline.emplace_back(c.typed[i].at_ms, -1 - static_cast<int>(i));
    for (std::size_t i = 0; i < c.checks.size(); ++i)
      timeline.emplace_back(c.checks[i].at_ms, static_cast<int>(i));
    // Pairs sort by time, then by index, so a key typed at 0 is applied before the check at 0. Two
    // keys typed at the same time would come out reversed; the cases have none.
    std::sort(timeline.begin(), timeline.end());
    TypedKeyHold hold(c.first_hold_ms);
    for (const auto& [at_ms, index] : timeline) {
      if (index < 0) {
        // Undoes the encoding: index -1 gives 0, -2 gives 1.
        const Typed& t = c.typed[static_cast<std::size_t>(-1 - index)];
        hold.Typed(t.key, *map.Note(t.key), t.at_ms);
        continue;
      }
      // SoundingNote takes no time, so the clock has to be brought up to the check first;
      // otherwise a note whose hold has run out could still be reported. A hold ends exactly at
      // its deadline: 499 sounds, 500 does not.
      hold.Expire(at_ms);
      EXPECT_EQ(NameOr(hold.SoundingNote()), c.checks[static_cast<std::size_t>(index)].sounding)
          << c.name << " at " << at_ms;
      // A deadline left after Expire must lie in the future. A caller that waits until the
      // deadline would otherwise wake at once, over and over.
      if (const auto deadline = hold.Deadline()) {
        EXPECT_GT(*deadline, at_ms) << c.name;
      }
    }
  }
}

// A sixteenth lasts 15000 / tempo ms, and starts and ends are rounded to the grid separately, not
// the length. At tempo 100 (150 ms), c from 75 to 374 runs from 0.5, rounded to 1, to 2.49,
// rounded to 2: one sixteenth, though it lasted almost two. Time before the first note gives no
// rest.
TEST(Piano, RecordingsAreQuantizedToSixteenths) {
  const KeyMap map;
  // The notes of Z and X at the default octave.
  const int c = *map.Note(0), d = *map.Note(2);
  using Items = std::vector<std::pair<std::string, std::int64_t>>;
  const struct {
    const char* name;
    int tempo;
    std::vector<PlayedNote> played;
    Items expected;
  } cases[] = {
      {"on the grid (tempo 120: 125 ms)", 120, {{c, 1000, 1500}, {d, 1500, 2000}}, {{"c", 4}, {"d", 4}}},
      {"off it, with a rest", 120, {{c, 0, 240}, {d, 510, 760}}, {{"c", 2}, {"rest", 2}, {"d", 2}}},
      {"half a sixteenth rounds up (tempo 100: 150 ms)",
       100,
       {{c, 75, 374}, {d, 674, 825}},
       {{"c", 1}, {"rest", 2}, {"d", 2}}},
      {"a short note keeps a sixteenth, the next starts after it",
       120,
       {{c, 0, 10}, {d, 40, 60}},
       {{"c", 1}, {"d", 1}}},
      {"a gap that rounds away leaves no rest", 120, {{c, 0, 130}, {d, 180, 400}}, {{"c", 1}, {"d", 2}}},
      {"tempo 90: 166.7 ms", 90, {{c, 0, 1000}, {d, 1500, 1700}}, {{"c", 6}, {"rest", 3}, {"d", 1}}},
  };
  for (const auto& k : cases) {
    Items got;
    // An item without a note is a rest.
    for (const ScoreItem& item : Quantize(k.played, k.tempo))
      got.emplace_back(item.note ? NoteName(*item.note) : "rest", item.sixteenths);
    EXPECT_EQ(got, k.expected) << k.name;
  }
}

// The longest code that fits is taken first until nothing is left: 41 is 24 + 16 + 1, so DW, W, S.
TEST(Piano, LengthsAreWrittenLongestCodeFirst) {
  const struct {
    std::int64_t sixteenths;
    std::vector<std::string> codes;
  } cases[] = {{1, {"S"}},        {2, {"E"}},  {3, {"DE"}},  {5, {"Q", "S"}},
               {11, {"H", "DE"}}, {16, {"W"}}, {24, {"DW"}}, {41, {"DW", "W", "S"}}};
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const char* code : LengthCodes(c.sixteenths)) got.emplace_back(code);
    EXPECT_EQ(got, c.codes) << c.sixteenths;
  }
  // A note of five sixteenths becomes two score lines, Q and S. A rest puts its code after the
  // word, a note before its name.
  EXPECT_EQ(ScoreText({{39, 5}, {std::nullopt, 2}, {64, 1}}, 120), "tempo 120\nQ c\nS c\nrest E\nS c+2#\n");
}

// One step of the score as it would be played, reduced to what both sides of the comparison can
// supply.
struct Step {
  std::uint16_t frequency_hz;  // 0: a rest
  std::uint16_t duration_ms;
  friend bool operator==(const Step&, const Step&) = default;
};

// Plays a scripted sequence of presses and releases with last-note
// priority, records it, writes the score, and reads it back with the score
// library: its timeline is the quantized one.
TEST(Piano, ARecordedScoreReadsBackAsTheQuantizedTimeline) {
  struct Event {
    std::int64_t at_ms;
    char what;
    int key;
  };
  // Holds presses on top of held keys, very short notes and long rests. At tempo 120 the g from
  // 1600 to 1650 rounds to 13 at both ends, so it is widened to 13..14 and the c+1 after it is
  // pushed to 14..15.
  const std::vector<Event> script = {
      {300, 'p', 0},   {700, 'p', 4},  {1000, 'r', 4},  {1100, 'r', 0},  {1600, 'p', 7}, {1650, 'p', 12},
      {1700, 'r', 12}, {2900, 'r', 7}, {3333, 'p', 31}, {7777, 'r', 31}, {8000, 'p', 2}, {8020, 'r', 2},
  };
  const KeyMap map;
  // The sixteenths are 125, 150 and about 194.8 ms, the last one not a whole number of
  // milliseconds.
  for (const int tempo : {120, 100, 77}) {
    HeldKeys held;
    Recording recording;
    for (const Event& e : script) {
      if (e.what == 'p') {
        held.Press(e.key, *map.Note(e.key));
      } else {
        held.Release(e.key);
      }
      // Reported after every event, even if the sounding note is unchanged; the recording merges
      // such repeats.
      recording.Sounding(held.SoundingNote(), e.at_ms);
    }
    // The argument ends a note that is still sounding. Here the last key is released at 8020, so
    // 9000 adds nothing.
    const auto items = Quantize(recording.Notes(9000), tempo);
    ASSERT_EQ(items.size(), 11u) << tempo;  // c e c, rest, g c+1 g, rest, g+1, rest, d

    std::vector<Step> expected;
    for (const ScoreItem& item : items) {
      std::int64_t left = item.sixteenths;
      // A length written with several codes is read back as several steps, and each duration is
      // rounded to whole milliseconds on its own. The expectation is therefore built code by code,
      // not from the item's total.
      for (const char* code : LengthCodes(item.sixteenths)) {
        // Looks up the code's length as a fraction of a whole note. An unknown code gives 0, which
        // leaves a remainder and fails the check after the loop.
        const double length = [&] {
          for (const auto& l : score::kLengthCodes)
            if (l.code == code) return l.length;
          return 0.0;
        }();
        // A whole note has 16 sixteenths, so a dotted eighth, 3/16, takes off 3. These binary
        // fractions are exact, so the cast drops nothing.
        left -= static_cast<std::int64_t>(length * 16);
        const auto duration = NoteDurationMs(static_cast<std::int16_t>(tempo), length, false);
        ASSERT_TRUE(duration.ok());
        expected.push_back({item.note ? FrequencyHz(*item.note) : std::uint16_t{0}, duration.duration_ms});
      }
      EXPECT_EQ(left, 0);
    }

    auto read = score::Score::FromText(ScoreText(items, tempo), "recorded.tks", score::Language::kScore);
    ASSERT_TRUE(read.ok()) << (read.errors().empty() ? "" : read.errors()[0].ToString());
    std::vector<Step> steps;
    // Steps of other kinds carry no playing time for this comparison and are passed over.
    read.ForEachStep([&](const score::Step& s) {
      if (s.kind == score::Step::Kind::kTone) steps.push_back({s.frequency_hz, s.duration_ms});
      if (s.kind == score::Step::Kind::kSilence) steps.push_back({0, s.duration_ms});
    });
    EXPECT_EQ(steps, expected) << "tempo " << tempo;
  }
}

// A repeated report neither splits nor extends anything: 39 at 150 leaves the note starting at
// 100, and the second silence at 300 leaves the end of 43 at 260.
TEST(Piano, RecordingKeepsWhatSoundedNotTheSameNoteTwice) {
  Recording r;
  r.Sounding(39, 100);
  r.Sounding(39, 150);  // still the same note
  r.Sounding(43, 200);
  r.Sounding(std::nullopt, 260);
  r.Sounding(std::nullopt, 300);
  r.Sounding(41, 400);
  // The note 41 is still sounding here, so the given time becomes its end.
  const auto notes = r.Notes(450);
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0].note, 39);
  EXPECT_EQ(notes[0].start_ms, 100);
  EXPECT_EQ(notes[0].end_ms, 200);
  EXPECT_EQ(notes[1].end_ms, 260);
  EXPECT_EQ(notes[2].start_ms, 400);
  EXPECT_EQ(notes[2].end_ms, 450);
}

}  // namespace
}  // namespace tonekit::piano
