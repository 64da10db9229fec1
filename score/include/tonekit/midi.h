// MIDI files for the note player: a Standard MIDI File read as a Score (one
// voice of it, every key as the library's nearest note), the voice a score
// sounds written as a MIDI file, and a MIDI file's voice written as a score.
//
//   tonekit::score::MidiOptions options{.voice = tonekit::score::VoiceRule::kBottom};
//   auto score = tonekit::score::Score::FromMidiFile("song.mid", options);
//   if (score.ok()) score.Play();
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tonekit/score.h"

namespace tonekit::score {

// Which of the notes sounding at once the speaker plays.
enum class VoiceRule : std::uint8_t {
  kTop,     // the highest (the melody in most files)
  kBottom,  // the lowest
  kLast,    // the most recently started, as a piano plays
};

struct MidiOptions {
  VoiceRule voice = VoiceRule::kTop;
  // Above 0: every sounding note in turn, this many ms each, for chords
  // (in place of `voice`).
  std::uint32_t arpeggio_ms = 0;
  // Channels 1-16 to hear; none named: every channel but percussion (10).
  std::vector<int> channels;
  // Tracks (from 0, in file order) to hear; none named: all.
  std::vector<int> tracks;
};

// A note of a voice, at its time.
struct TimedNote {
  std::int64_t start_us = 0;
  std::int64_t end_us = 0;
  std::uint8_t key = 0;  // the MIDI key, 60 middle C
  std::string name;      // the library's name of its note: "c+2#"
  bool sounds = true;    // false: a note of the file the voice leaves out
};

// What a score or MIDI file plays, as notes in time.
struct Voice {
  // The notes that sound, in time order, not overlapping; then the ones
  // left out, in the order they end.
  std::vector<TimedNote> notes;
  // Quarters a minute at its first note: the score's, or the file's first.
  double tempo_bpm = 120;
  std::string title;
  std::int64_t end_us = 0;  // of the last step
};

// The MIDI key whose library note sounds at `frequency_hz`: the nearest in
// pitch; none for a frequency the speaker stays silent at.
std::optional<std::uint8_t> KeyForFrequency(std::uint16_t frequency_hz);

// The library's name of the note a MIDI key sounds as: "c" for 60, "a+1"
// for 69; a key beyond the table as the note it moves to.
std::string NoteNameOfKey(std::uint8_t key);

// The voice as a format-0 MIDI file: one track at the voice's tempo, each
// event at the tick nearest its time (every boundary within 1 ms).
std::vector<std::uint8_t> MidiOfVoice(const Voice& voice);

struct ScoreTextOptions {
  // Quarters a minute; 0: the voice's own tempo, to the nearest.
  int tempo_bpm = 0;
  // Lengths are whole 1/grid notes: 1, 2, 4, 8, 16, 32 or 64.
  std::uint32_t grid = 16;
};
// The voice as an editable score: its lengths quantized, rests between.
std::string ScoreTextOfVoice(const Voice& voice, const ScoreTextOptions& options);

}  // namespace tonekit::score
