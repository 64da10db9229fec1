// What plays, written as a PLAY string: a score's or PLAY string's steps
// as they are, a MIDI file's voice quantized; the strings read back to the
// same steps; and what PLAY cannot write.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "midi_files.h"
#include "mml_writer.h"
#include "temp_midi_file.h"
#include "tonekit/midi.h"
#include "tonekit/score.h"

namespace {

using tonekit::score::Language;
using tonekit::score::Score;
using tonekit::score::ScoreTextOptions;
using tonekit::score::Step;

using MidiFile = midi_files::TempMidiFile;

// The PLAY string, or the error as printed.
std::string MmlOf(Score& score, const ScoreTextOptions& options = {}) {
  std::string text;
  if (const auto error = score.WriteMml(text, options)) {
    EXPECT_EQ(text, "");
    return error->ToString();
  }
  return text;
}

std::string MmlOfText(const std::string& text, Language language, const ScoreTextOptions& options = {}) {
  Score score = Score::FromText(text, "in", language);
  EXPECT_TRUE(score.ok()) << score.errors().front().ToString();
  return MmlOf(score, options);
}

// What sounds: "262:500 -:250", titles and positions aside.
std::string Sounds(Score& score) {
  std::string sounds;
  const auto error = score.ForEachStep([&](const Step& step) {
    if (step.kind == Step::Kind::kTitle) return;
    sounds += (step.kind == Step::Kind::kTone ? std::to_string(step.frequency_hz) : "-") + ":" +
              std::to_string(step.duration_ms) + " ";
  });
  EXPECT_FALSE(error) << error->ToString();
  return sounds;
}

std::string Sounds(const std::string& text, Language language) {
  Score score = Score::FromText(text, "in", language);
  EXPECT_TRUE(score.ok()) << score.errors().front().ToString();
  return Sounds(score);
}

TEST(MmlOutput, WritesScoresAndPlayStringsStepByStep) {
  struct Case {
    Language language;
    std::string input;
    std::string mml;
  };
  const Case cases[] = {
      // c is O2 C (262 Hz); the library's octave marks change at A, PLAY's
      // at C. A staccato eighth is a 1/24 that sounds and two that do not.
      {Language::kScore, "tempo 120\nQ c d; rest H\nstaccato on; E g\nstaccato off; DQ c+1# B+1b\nSF a+1",
       "ML T120 O2 C4 D4 P2 G24 P24 P24 O3 C#4. O2 A#4. A64\n"},
      {Language::kScore, "title \"Two tempos\"\ntempo 60; DW c; tempo 240; DS c-2; S c+3 c+4",
       "ML T60 O2 C1. T240 O0 C16. O5 C16 O6 C16\n"},
      // Whole lengths as written, a triplet's too; N0 a pause; above the
      // table as PLAY names it.
      {Language::kMml, "ML T100 O2 L8 CDE P4. A#16 >C2 L3 G N0 O6 B64 MF",
       "ML T100 O2 C8 D8 E8 P4. A#16 O3 C2 G3 P3 O6 B64\n"},
      // A pause before any note, at the string's tempo.
      {Language::kMml, "T60 ML P2 C", "ML T60 P2 O4 C4\n"},
      // Lines of 72 columns at most.
      {Language::kMml, "ML T200 L64 O1 CDEFGABCDEFGABCDEFGAB",
       "ML T200 O1 C64 D64 E64 F64 G64 A64 B64 C64 D64 E64 F64 G64 A64 B64 C64\nD64 E64 F64 G64 A64 B64\n"},
      // MN notes sound 7/8 of their length, no PLAY length's milliseconds:
      // quantized as a MIDI file's voice is, the short silences gone.
      {Language::kMml, "T120 L8 CDE", "ML T120 O4 C8 D8 E8\n"},
      {Language::kScore, "", "ML\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(MmlOfText(c.input, c.language), c.mml) << c.input;
}

TEST(MmlOutput, WritesAMidiFilesVoiceQuantized) {
  // 60 from 0 to 0.5 s under 62 from 0.25 to 0.75 s at 120 a minute, then
  // 64 from 1 to 1.25 s.
  const MidiFile file(midi_files::kTempoChange);
  Score score = Score::FromMidiFile(file.path(), {});
  ASSERT_TRUE(score.ok());
  EXPECT_EQ(MmlOf(score), "ML T120 O2 C8 D4 P8 E8\n");
  // At 60 an eighth is 500 ms; on a grid of eighths halves round up.
  EXPECT_EQ(MmlOf(score, {.tempo_bpm = 60, .grid = 8}), "ML T60 O2 C8 D8 E8\n");

  // The same string as through the score the file converts to.
  for (const auto& bytes : {midi_files::kTempoChange, midi_files::kTwoTracks, midi_files::kChords}) {
    const MidiFile midi(bytes);
    Score direct = Score::FromMidiFile(midi.path(), {});
    tonekit::score::Voice voice;
    ASSERT_FALSE(direct.ReadVoice(voice));
    const std::string via_score = MmlOfText(tonekit::score::ScoreTextOfVoice(voice, {}), Language::kScore);
    EXPECT_EQ(MmlOf(direct), via_score);
  }
}

TEST(MmlOutput, PlaysBackTheSameSteps) {
  // A score's steps, each written as it is, come back exactly: staccato,
  // tempos in range, dots, passages and repeats.
  for (const std::string score : {
           "tempo 120\nQ c d e f; rest H\nstaccato on; E g a b; staccato off\nDQ c+1# B+1b; SF a-1 c+4",
           "tempo 33\nP1 = E e+1 g+1#; S f+1# e+1\nP1 x2; tempo 251; DW c; DE d x3; T e; rest SF",
           "tempo 97\nstaccato on\nDH c-2 d-2\nDS g+3; rest DQ; tempo 144; W b; rest DW",
       }) {
    Score written = Score::FromText(MmlOfText(score, Language::kScore), "out.mml", Language::kMml);
    ASSERT_TRUE(written.ok()) << score;
    EXPECT_EQ(Sounds(written), Sounds(score, Language::kScore)) << score;
  }

  // A PLAY string to a score (quantized) and back to a PLAY string sounds
  // as the first did, where every length is on the grid.
  const std::string mml = "ML T150 O3 L8 CDE P4 C#4. <B16 A#16 O0 C2 O5 B32";
  Score first = Score::FromText(mml, "in.mml", Language::kMml);
  tonekit::score::Voice voice;
  ASSERT_FALSE(first.ReadVoice(voice));
  const std::string score = tonekit::score::ScoreTextOfVoice(voice, {.grid = 32});
  Score again = Score::FromText(MmlOfText(score, Language::kScore), "again.mml", Language::kMml);
  EXPECT_EQ(Sounds(again), Sounds(mml, Language::kMml)) << score;
}

TEST(MmlOutput, WhatPlayCannotWriteIsAnErrorAtItsPlace) {
  const std::pair<std::string, std::string> cases[] = {
      {"tempo 120; Q c\ntempo 300; Q d",
       "in:2:14: error: tempo 300 is out of range for a PLAY string: 32 to 255"},
      {"tempo 31; rest Q", "in:1:11: error: tempo 31 is out of range for a PLAY string: 32 to 255"},
      {"Q c; E c-2 b-3",
       "in:1:12: error: note \"b-3\" lies below O0 C (\"c-2\"), the lowest note a PLAY "
       "string names"},
  };
  for (const auto& [input, error] : cases) EXPECT_EQ(MmlOfText(input, Language::kScore), error) << input;

  // A MIDI file's: at its time in the file, or the tempo to quantize at.
  tonekit::score::Voice voice;
  voice.notes.push_back({0, 500'000, 60, "c", true});
  voice.notes.push_back({1'250'000, 1'500'000, 35, "b-3", true});
  std::string text;
  auto error = tonekit::score::detail::MmlOfVoice(voice, {}, "low.mid", text);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->ToString(),
            "low.mid: error: note \"b-3\" at 1.250 s lies below O0 C (\"c-2\"), the "
            "lowest note a PLAY string names");
  voice.notes.pop_back();
  error = tonekit::score::detail::MmlOfVoice(voice, {.tempo_bpm = 256}, "low.mid", text);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->ToString(), "low.mid: error: tempo 256 is out of range for a PLAY string: 32 to 255");
  EXPECT_EQ(text, "");
}

}  // namespace
