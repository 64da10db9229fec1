// The terminal piano's pure core: which note a computer key plays, which
// note sounds while keys are held (last-note priority), how long a key
// sounds on a terminal that reports no releases, and the score of what was
// played. No I/O: events and times in milliseconds go in, notes come out.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tonekit::piano {

// The library's notes by index, one semitone apart: 0 is "a-3" (28 Hz),
// 87 is "c+4" (4192 Hz).
inline constexpr int kNoteCount = 88;
// The library's name of a note, as the score format writes it: "c+2#".
std::string NoteName(int note);
// Its frequency in the note table.
std::uint16_t FrequencyHz(int note);

// Two rows of the keyboard for each of two octaves, as trackers lay them
// out: Z is C with the row above for the black keys, Q the C an octave up
// with the number row above it. Each key by its character on the US layout,
// and its semitone above Z's C.
struct PianoKey {
  char us_key;
  int semitone;
};
inline constexpr std::array<PianoKey, 37> kPianoKeys = {{
    {'z', 0},  {'s', 1},  {'x', 2},  {'d', 3},  {'c', 4},  {'v', 5},  {'g', 6},  {'b', 7},
    {'h', 8},  {'n', 9},  {'j', 10}, {'m', 11}, {',', 12}, {'l', 13}, {'.', 14}, {';', 15},
    {'/', 16}, {'q', 12}, {'2', 13}, {'w', 14}, {'3', 15}, {'e', 16}, {'r', 17}, {'5', 18},
    {'t', 19}, {'6', 20}, {'y', 21}, {'7', 22}, {'u', 23}, {'i', 24}, {'9', 25}, {'o', 26},
    {'0', 27}, {'p', 28}, {'[', 29}, {'=', 30}, {']', 31},
}};

// Which note each piano key plays at the current octave.
class KeyMap {
 public:
  // Z's C is the C of the table's octave `octave`: 0 is "c-3", 3 "c"
  // (middle C, 262 Hz), 7 "c+4". From -1 (so "a-3" lies under N) to 6 (so
  // "c+4" lies under Q), the keys reach every note of the table.
  static constexpr int kLowestOctave = -1;
  static constexpr int kHighestOctave = 6;
  static constexpr int kDefaultOctave = 3;

  int octave() const { return octave_; }
  // Moves by `octaves`, held within the range; false when it could not move.
  bool ShiftOctave(int octaves);

  // The key a report names: by its place (`base_key`, the US layout's key
  // there) where the terminal reports it, else by `character` on the US
  // layout (letters of either case): a report's key code, or the character
  // typed. Terminals report the place only where it differs from the key
  // code. nullopt: no piano key.
  static std::optional<int> Semitone(char32_t base_key, char32_t character);
  // The note a piano key plays now; nullopt where it falls outside the
  // table (the key is silent, drawn dim).
  std::optional<int> Note(int semitone) const;

 private:
  int octave_ = kDefaultOctave;
};

// Last-note priority for the one-voiced speaker: the last key pressed
// sounds; releasing it returns to the latest key still held. A key keeps the
// note it was pressed with, whatever the octave does meanwhile.
class HeldKeys {
 public:
  // `key` says which key (its US character, say: "," and "q" play one
  // note). A press of a key already held makes it the latest again.
  void Press(int key, int note);
  void Release(int key);
  void ReleaseAll() { held_.clear(); }
  std::optional<int> SoundingNote() const;

 private:
  struct Held {
    int key;
    int note;
  };
  std::vector<Held> held_;  // in press order; a handful at most
};

// For terminals that report no releases: a typed key (a press or an
// auto-repeat, which such a terminal cannot tell apart) sounds until
// `first_hold_ms` after it when it is new, and, once it repeats, until three
// times the repeat interval after each repeat (at least min_repeat_hold_ms).
// The interval is the last one measured between two repeats, kept across
// keys; until one is measured, a repeat holds as long as a new key. A typed
// key other than the sounding one ends it and starts afresh.
class TypedKeyHold {
 public:
  static constexpr std::int64_t kDefaultFirstHoldMs = 500;
  static constexpr std::int64_t kMinRepeatHoldMs = 60;

  explicit TypedKeyHold(std::int64_t first_hold_ms = kDefaultFirstHoldMs) : first_hold_ms_(first_hold_ms) {}

  void Typed(int key, int note, std::int64_t now_ms);
  // Ends the note whose time is up by now_ms.
  void Expire(std::int64_t now_ms);
  // When the sounding note ends unless the key repeats; nullopt for none.
  std::optional<std::int64_t> Deadline() const;
  std::optional<int> SoundingNote() const;
  std::optional<std::int64_t> repeat_interval_ms() const { return repeat_interval_ms_; }

 private:
  std::int64_t first_hold_ms_;
  std::optional<std::int64_t> repeat_interval_ms_;
  bool sounding_ = false;
  int key_ = 0;
  int note_ = 0;
  int repeats_ = 0;  // of the sounding key
  std::int64_t last_typed_ms_ = 0;
  std::int64_t deadline_ms_ = 0;
};

// What sounded: a note from start_ms to end_ms.
struct PlayedNote {
  int note = 0;
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
};

// The notes that sounded, from what sounds at each moment: told the note
// sounding from now_ms on (nullopt: silence) whenever it may have changed.
class Recording {
 public:
  void Sounding(std::optional<int> note, std::int64_t now_ms);
  // What sounded, the note sounding now up to now_ms included.
  std::vector<PlayedNote> Notes(std::int64_t now_ms) const;

 private:
  std::vector<PlayedNote> done_;
  std::optional<PlayedNote> current_;
};

// A note (or, with no note, a rest) of `sixteenths` sixteenth notes.
struct ScoreItem {
  std::optional<int> note;
  std::int64_t sixteenths = 0;
};

// Played notes in time order, on a grid of sixteenth notes at `tempo`
// (quarter notes a minute): each start and end moves to the nearest line
// (half a sixteenth rounds up); a note keeps at least one sixteenth, and
// starts no earlier than the one before it ends; the silences between notes
// become rests. The recording starts with its first note.
std::vector<ScoreItem> Quantize(const std::vector<PlayedNote>& played, int tempo);

// The score of the items at `tempo`, in the format `tonekit play` reads:
// each length written as length codes from DW down to S, longest first (a
// note longer than one code is the same note again, sounding on legato).
std::string ScoreText(const std::vector<ScoreItem>& items, int tempo);

// The length codes a length of `sixteenths` is written with, longest first.
std::vector<const char*> LengthCodes(std::int64_t sixteenths);

}  // namespace tonekit::piano
