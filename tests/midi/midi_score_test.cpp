// A MIDI file as a Score: the voice's steps on the speaker, whole
// milliseconds rounded on the file's timeline; the check pass's errors; and
// the conversions of a voice to MIDI and to a score and back.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "midi/key_note.h"
#include "midi_files.h"
#include "temp_midi_file.h"
#include "tonekit/midi.h"
#include "tonekit/score.h"
#include "tonekit/tonekit.h"

namespace {

using tonekit::score::MidiOptions;
using tonekit::score::Score;
using tonekit::score::Step;
using tonekit::score::VoiceRule;

using MidiFile = midi_files::TempMidiFile;

// Steps as "c+1:500" for a tone (its name), "-:250" for a silence.
std::string StepsOf(Score& score) {
  std::string steps;
  const auto error = score.ForEachStep([&](const Step& step) {
    if (!steps.empty()) steps += ' ';
    steps += (step.kind == Step::Kind::kTone ? step.text : "-") + ":" + std::to_string(step.duration_ms);
    // The table's frequency for the name: the divisor SpeakerOn programs.
    if (step.kind == Step::Kind::kTone) {
      EXPECT_EQ(step.frequency_hz, tonekit::NoteFrequencyHz(step.text));
    }
  });
  EXPECT_FALSE(error) << error->ToString();
  return steps;
}

MidiOptions Options(VoiceRule voice = VoiceRule::kTop, std::uint32_t arpeggio_ms = 0,
                    std::vector<int> channels = {}, std::vector<int> tracks = {}) {
  return {voice, arpeggio_ms, std::move(channels), std::move(tracks)};
}

std::string Name(int key) { return std::string(tonekit::midi::NoteForKey(key).name); }

TEST(MidiScore, EachVoiceRuleAsSteps) {
  const MidiFile chords(midi_files::kChords);
  const std::string c = Name(60), d = Name(62), e = Name(64), g = Name(67), c2 = Name(72), g0 = Name(55);
  const struct {
    MidiOptions options;
    std::string steps;
  } cases[] = {
      // The kick on channel 10 is left out unless chosen.
      {Options(), g + ":300 " + c2 + ":200 " + g + ":100 -:100 " + d + ":100"},
      {Options(VoiceRule::kBottom), c + ":400 " + g0 + ":50 " + c + ":150 -:100 " + d + ":100"},
      {Options(VoiceRule::kLast),
       e + ":300 " + c2 + ":100 " + g0 + ":50 " + c2 + ":50 " + e + ":100 -:100 " + d + ":100"},
      {Options(VoiceRule::kTop, 0, {10}), Name(36) + ":100"},
      // 250 ms turns: lowest first, the turn starting again at each change.
      {Options(VoiceRule::kTop, 250),
       c + ":250 " + e + ":50 " + c + ":100 " + g0 + ":50 " + c + ":150 -:100 " + d + ":100"},
  };
  for (const auto& one : cases) {
    Score score = Score::FromMidiFile(chords.path(), one.options);
    ASSERT_TRUE(score.ok()) << score.errors().front().ToString();
    EXPECT_EQ(StepsOf(score), one.steps);
  }
}

TEST(MidiScore, TempoMapAndTracksOnTheMillisecondTimeline) {
  const MidiFile tempo(midi_files::kTempoChange);
  Score score = Score::FromMidiFile(tempo.path(), Options());
  EXPECT_EQ(StepsOf(score), Name(60) + ":250 " + Name(62) + ":500 -:250 " + Name(64) + ":250");
  EXPECT_EQ(score.total_ms(), 1250u);
  EXPECT_EQ(score.step_count(), 4u);

  const MidiFile tracks(midi_files::kTwoTracks);
  Score second = Score::FromMidiFile(tracks.path(), Options(VoiceRule::kTop, 0, {}, {2}));
  EXPECT_EQ(StepsOf(second), "-:250 " + Name(67) + ":750");
}

// At 96 ticks a quarter and 500000 us a quarter a tick is 5208.33 us: eight
// one-tick notes, 60 and 62 by turns, end at 5208, 10417, 15625, ... us.
// Each boundary is rounded where it lies, so the durations take turns at 5
// and 6 ms and their sum keeps to the file's time.
TEST(MidiScore, BoundariesRoundOnTheFilesTimelineAndLongNotesSplit) {
  const MidiFile ticks(midi_files::Hex(R"(
    4D546864 00000006 0000 0001 0060
    4D54726B 00000044
    00 90 3C 40
    01 80 3C 00  00 90 3E 40    01 80 3E 00  00 90 3C 40
    01 80 3C 00  00 90 3E 40    01 80 3E 00  00 90 3C 40
    01 80 3C 00  00 90 3E 40    01 80 3E 00  00 90 3C 40
    01 80 3C 00  00 90 3E 40    01 80 3E 00
    00 FF 2F 00)"));
  Score score = Score::FromMidiFile(ticks.path(), Options());
  const std::string c = Name(60), d = Name(62);
  EXPECT_EQ(StepsOf(score),
            c + ":5 " + d + ":5 " + c + ":6 " + d + ":5 " + c + ":5 " + d + ":5 " + c + ":5 " + d + ":6");
  EXPECT_EQ(score.total_ms(), 42u);

  // 70000 ticks of 1 ms: longer than a step holds.
  const MidiFile long_note(midi_files::Hex(R"(
    4D546864 00000006 0000 0001 01F4
    4D54726B 0000000E
    00 90 3C 40
    84 A2 70 80 3C 00
    00 FF 2F 00)"));
  Score held = Score::FromMidiFile(long_note.path(), Options());
  EXPECT_EQ(StepsOf(held), c + ":65535 " + c + ":4465");
}

TEST(MidiScore, BadFilesAndNoNotesAreErrorsOfTheCheckPass) {
  const MidiFile chords(midi_files::kChords);
  const MidiFile truncated(
      std::vector<std::uint8_t>(midi_files::kChords.begin(), midi_files::kChords.end() - 9));
  const struct {
    std::string path;
    MidiOptions options;
    std::string error;
  } cases[] = {
      {chords.path(), Options(VoiceRule::kTop, 0, {5}),
       chords.path() + ": error: no notes to play in the chosen channels and tracks"},
      {chords.path(), Options(VoiceRule::kTop, 0, {}, {1}),
       chords.path() + ": error: no notes to play in the chosen channels and tracks"},
      {truncated.path(),
       {},
       truncated.path() + ": error: chunk length 51 runs past the end of the file at byte 18"},
      {"/nonexistent/a.mid", Options(), "/nonexistent/a.mid: error: cannot open: No such file or directory"},
  };
  for (const auto& one : cases) {
    Score score = Score::FromMidiFile(one.path, one.options);
    ASSERT_FALSE(score.ok()) << one.path;
    EXPECT_EQ(score.errors().front().ToString(), one.error);
    int steps = 0;
    EXPECT_TRUE(score.ForEachStep([&](const Step&) { ++steps; }));
    EXPECT_EQ(steps, 0);
  }
}

}  // namespace

namespace {

struct Tone {
  std::uint64_t start_ms, end_ms;
  std::uint16_t frequency_hz;
};

std::vector<Tone> TonesOf(Score& score) {
  std::vector<Tone> tones;
  std::uint64_t at_ms = 0;
  score.ForEachStep([&](const Step& step) {
    if (step.kind == Step::Kind::kTone) tones.push_back({at_ms, at_ms + step.duration_ms, step.frequency_hz});
    at_ms += step.duration_ms;
  });
  return tones;
}

// Every boundary of a score, each note cut to whole milliseconds at a tempo
// whose quarter is no whole number of them (70: 857.14 ms), staccato and
// legato, MML too, lands within 1 ms of where the score has it after the
// round trip through a MIDI file, however long the piece.
TEST(MidiScore, ScoreToMidiKeepsEveryBoundaryWithinAMillisecond) {
  const struct {
    const char* text;
    tonekit::score::Language language;
  } cases[] = {
      {"tempo 70\nP = Q c d; E e f g; S a b c+1 d+1; DE e; T f; rest S\nP x40; staccato on; H g-2 a+3 x5",
       tonekit::score::Language::kScore},
      {"T97 O2 L16 CDEFGAB>C<BAGFEDC MS L8 EGE P4 ML C1", tonekit::score::Language::kMml},
  };
  for (const auto& one : cases) {
    Score score = Score::FromText(one.text, "-e", one.language);
    ASSERT_TRUE(score.ok()) << score.errors().front().ToString();
    tonekit::score::Voice voice;
    ASSERT_FALSE(score.ReadVoice(voice));
    const std::vector<std::uint8_t> bytes = tonekit::score::MidiOfVoice(voice);
    const MidiFile file(bytes);
    Score back = Score::FromMidiFile(file.path(), Options());
    ASSERT_TRUE(back.ok()) << back.errors().front().ToString();
    const std::vector<Tone> want = TonesOf(score), got = TonesOf(back);
    ASSERT_EQ(got.size(), want.size()) << one.text;
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_LE(std::max(got[i].start_ms, want[i].start_ms) - std::min(got[i].start_ms, want[i].start_ms), 1u)
          << i;
      EXPECT_LE(std::max(got[i].end_ms, want[i].end_ms) - std::min(got[i].end_ms, want[i].end_ms), 1u) << i;
      EXPECT_EQ(got[i].frequency_hz, want[i].frequency_hz) << i;
    }
  }
}

}  // namespace
