// The terminal piano's key map, held keys, typed-key timing and recording.
#include "tonekit/piano.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "tonekit/tonekit.h"

namespace tonekit::piano {
namespace {

// The table's octaves run from A: the index of a C is 3 + 12 * octave.
constexpr int kSemitonesBelowC = 3;
// Both name tables are indexed from A, so the octave mark changes at A and not at C: note 39 is 39
// % 12 = 3, "c", with mark 39 / 12 = 3, the empty one.
constexpr std::array<std::string_view, 12> kLetters = {"a",  "a#", "b", "c",  "c#", "d",
                                                       "d#", "e",  "f", "f#", "g",  "g#"};
constexpr std::array<std::string_view, 8> kOctaveMarks = {"-3", "-2", "-1", "", "+1", "+2", "+3", "+4"};

struct Code {
  const char* code;
  std::int64_t sixteenths;
};
// LengthCodes takes these greedily, so they must stay in descending order; the final 1 lets any
// positive length come out exactly.
constexpr Code kCodes[] = {{"DW", 24}, {"W", 16}, {"DH", 12}, {"H", 8}, {"DQ", 6},
                           {"Q", 4},   {"DE", 3}, {"E", 2},   {"S", 1}};

// The nearest sixteenth-note line to time_ms at tempo, half rounding up: a
// sixteenth lasts 15000 / tempo ms.
std::int64_t GridLine(std::int64_t time_ms, int tempo) { return (time_ms * tempo * 2 + 15'000) / 30'000; }

}  // namespace

// Needs a note from 0 to kNoteCount - 1, as neither table access is checked. The sharp goes after
// the octave mark: note 64 gives "c#" and "+2", written "c+2#".
std::string NoteName(int note) {
  const auto i = static_cast<std::size_t>(note);
  std::string name(kLetters[i % 12].substr(0, 1));
  name += kOctaveMarks[i / 12];
  if (kLetters[i % 12].size() > 1) name += '#';
  return name;
}

std::uint16_t FrequencyHz(int note) { return tonekit::NoteFrequencyHz(NoteName(note)).value_or(0); }

bool KeyMap::ShiftOctave(int octaves) {
  // A shift cut short by the range still counts as a move: +3 from octave 5 lands on 6 and returns
  // true.
  const int moved = std::clamp(octave_ + octaves, kLowestOctave, kHighestOctave);
  if (moved == octave_) return false;
  octave_ = moved;
  return true;
}

std::optional<int> KeyMap::Semitone(char32_t base_key, char32_t character) {
  // A base_key of 0 means no place was reported. When there is one, it alone decides: character is
  // not tried if it matches nothing.
  char32_t key = base_key != 0 ? base_key : character;
  if (key >= 'A' && key <= 'Z') key += 'a' - 'A';
  for (const PianoKey& k : kPianoKeys)
    if (static_cast<char32_t>(k.us_key) == key) return k.semitone;
  return std::nullopt;
}

std::optional<int> KeyMap::Note(int semitone) const {
  // At octave -1 the N key (semitone 9) gives 3 - 12 + 9 = 0, the lowest note; at octave 6 Q gives
  // 3 + 72 + 12 = 87, the highest.
  const int note = kSemitonesBelowC + 12 * octave_ + semitone;
  if (note < 0 || note >= kNoteCount) return std::nullopt;
  return note;
}

void HeldKeys::Press(int key, int note) {
  // Dropping the old entry first keeps each key in the list once, so one release is enough to end
  // it.
  Release(key);
  held_.push_back({key, note});
}

void HeldKeys::Release(int key) {
  // A key that is not held is ignored, as happens on the release of a key that was silent when
  // pressed.
  std::erase_if(held_, [key](const Held& h) { return h.key == key; });
}

std::optional<int> HeldKeys::SoundingNote() const {
  if (held_.empty()) return std::nullopt;
  return held_.back().note;
}

void TypedKeyHold::Typed(int key, int note, std::int64_t now_ms) {
  // Must come first: the same key typed after its deadline then counts as a new press, not as a
  // repeat.
  Expire(now_ms);
  if (sounding_ && key == key_) {  // an auto-repeat
    // The gap before the first repeat is the keyboard's longer delay, so it is not measured. Typed
    // at 0, 400 and 430 ms with a 500 ms first hold, the deadline goes 500, 900, then 430 + 3 * 30
    // = 520.
    if (repeats_ > 0) repeat_interval_ms_ = now_ms - last_typed_ms_;
    ++repeats_;
    deadline_ms_ = now_ms + (repeat_interval_ms_ ? std::max(3 * *repeat_interval_ms_, kMinRepeatHoldMs)
                                                 : first_hold_ms_);
  } else {
    sounding_ = true;
    key_ = key;
    note_ = note;
    repeats_ = 0;
    deadline_ms_ = now_ms + first_hold_ms_;
  }
  last_typed_ms_ = now_ms;
}

void TypedKeyHold::Expire(std::int64_t now_ms) {
  if (sounding_ && now_ms >= deadline_ms_) sounding_ = false;
}

std::optional<std::int64_t> TypedKeyHold::Deadline() const {
  if (!sounding_) return std::nullopt;
  return deadline_ms_;
}

std::optional<int> TypedKeyHold::SoundingNote() const {
  if (!sounding_) return std::nullopt;
  return note_;
}

void Recording::Sounding(std::optional<int> note, std::int64_t now_ms) {
  // The same note reported again just goes on, so callers may repeat themselves without splitting
  // it.
  if (current_ && note == current_->note) return;
  if (current_) {
    current_->end_ms = now_ms;
    // A note replaced within the same millisecond has no length and is dropped.
    if (current_->end_ms > current_->start_ms) done_.push_back(*current_);
    current_.reset();
  }
  if (note) current_ = PlayedNote{*note, now_ms, now_ms};
}

std::vector<PlayedNote> Recording::Notes(std::int64_t now_ms) const {
  std::vector<PlayedNote> notes = done_;
  // The sounding note is closed only in the copy, so recording can continue afterwards.
  if (current_ && now_ms > current_->start_ms) notes.push_back({current_->note, current_->start_ms, now_ms});
  return notes;
}

std::vector<ScoreItem> Quantize(const std::vector<PlayedNote>& played, int tempo) {
  std::vector<ScoreItem> items;
  std::optional<std::int64_t> previous_end;
  for (const PlayedNote& p : played) {
    std::int64_t start = GridLine(p.start_ms, tempo);
    if (previous_end) start = std::max(start, *previous_end);
    const std::int64_t end = std::max(GridLine(p.end_ms, tempo), start + 1);
    if (previous_end && start > *previous_end) items.push_back({std::nullopt, start - *previous_end});
    items.push_back({p.note, end - start});
    previous_end = end;
  }
  return items;
}

std::vector<const char*> LengthCodes(std::int64_t sixteenths) {
  std::vector<const char*> codes;
  for (const Code& c : kCodes) {
    // 29 sixteenths become DW, Q, S (24 + 4 + 1); zero or less gives no codes.
    for (; sixteenths >= c.sixteenths; sixteenths -= c.sixteenths) codes.push_back(c.code);
  }
  return codes;
}

std::string ScoreText(const std::vector<ScoreItem>& items, int tempo) {
  std::string text = "tempo " + std::to_string(tempo) + "\n";
  for (const ScoreItem& item : items) {
    for (const char* code : LengthCodes(item.sixteenths)) {
      if (item.note) {
        text += code;
        text += ' ';
        text += NoteName(*item.note);
      } else {
        text += "rest ";
        text += code;
      }
      text += '\n';
    }
  }
  return text;
}

}  // namespace tonekit::piano
