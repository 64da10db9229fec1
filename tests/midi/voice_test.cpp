// The one-voice reduction, on hand-written files read by the reader.
#include "midi/voice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "midi_files.h"

namespace {

using tonekit::midi::MemorySource;
using tonekit::midi::MidiReader;
using tonekit::midi::NoteEvent;
using tonekit::midi::Segment;
using tonekit::midi::VoiceOptions;
using tonekit::midi::VoiceReducer;
using tonekit::midi::VoiceRule;

struct Reduced {
  std::vector<Segment> voice;
  std::vector<Segment> left_out;
  std::vector<Segment> chosen;  // the chosen notes themselves
};

Reduced Reduce(const std::vector<NoteEvent>& events, const VoiceOptions& options) {
  Reduced out;
  VoiceReducer reducer(
      options, [&](const Segment& s) { out.voice.push_back(s); },
      [&](const Segment& s) { out.left_out.push_back(s); });
  std::map<std::uint64_t, Segment> open;
  for (const NoteEvent& e : events) {
    reducer.Add(e);
    if (!reducer.Chosen(e)) continue;
    if (e.edge == NoteEvent::Edge::kStart) {
      open[e.note_id] = {e.time_us, 0, e.key};
    } else {
      out.chosen.push_back({open[e.note_id].start_us, e.time_us, e.key});
      open.erase(e.note_id);
    }
  }
  reducer.Finish();
  return out;
}

Reduced Reduce(const std::vector<std::uint8_t>& file, const VoiceOptions& options) {
  MemorySource source(file);
  MidiReader reader(source);
  EXPECT_TRUE(reader.Open());
  std::vector<NoteEvent> events;
  while (const auto e = reader.Next()) events.push_back(*e);
  EXPECT_FALSE(reader.error());
  return Reduce(events, options);
}

// Segments in milliseconds, as "key start-end".
std::string Ms(const std::vector<Segment>& segments) {
  std::string text;
  for (const Segment& s : segments)
    text += (text.empty() ? "" : " ") + std::to_string(s.key) + " " + std::to_string(s.start_us / 1000) +
            "-" + std::to_string(s.end_us / 1000);
  return text;
}

// Each key's stretches, touching ones joined.
std::map<int, std::vector<std::pair<std::int64_t, std::int64_t>>> Cover(std::vector<Segment> segments) {
  std::sort(segments.begin(), segments.end(), [](const Segment& a, const Segment& b) {
    return std::pair(a.key, a.start_us) < std::pair(b.key, b.start_us);
  });
  std::map<int, std::vector<std::pair<std::int64_t, std::int64_t>>> cover;
  for (const Segment& s : segments) {
    auto& spans = cover[s.key];
    if (!spans.empty() && spans.back().second == s.start_us)
      spans.back().second = s.end_us;
    else
      spans.emplace_back(s.start_us, s.end_us);
  }
  return cover;
}

VoiceOptions Rule(VoiceRule rule, std::int64_t arpeggio_step_us = 0) {
  VoiceOptions options;
  options.rule = rule;
  options.arpeggio_step_us = arpeggio_step_us;
  return options;
}

TEST(Voice, ChordsUnderEachRule) {
  // The chord 67 60 64 from 0 to 600 ms, 72 from 300 to 500, 55 from 400
  // to 450, 62 from 700 to 800; the kick on channel 10 is left out.
  const struct {
    const char* name;
    VoiceOptions options;
    const char* voice;
  } cases[] = {
      {"top", Rule(VoiceRule::kTop), "67 0-300 72 300-500 67 500-600 62 700-800"},
      {"bottom", Rule(VoiceRule::kBottom), "60 0-400 55 400-450 60 450-600 62 700-800"},
      // At 0 the chord's last note in the file, 64; back to 72 after 55.
      {"last", Rule(VoiceRule::kLast), "64 0-300 72 300-400 55 400-450 72 450-500 64 500-600 62 700-800"},
      // Lowest first, 40 ms each, from the lowest again at every change; at
      // 450 the lowest, 60, is already sounding and goes on.
      {"arpeggio", Rule(VoiceRule::kArpeggio, 40000),
       "60 0-40 64 40-80 67 80-120 60 120-160 64 160-200 67 200-240 60 240-280 64 280-300 "
       "60 300-340 64 340-380 67 380-400 55 400-440 60 440-490 64 490-500 "
       "60 500-540 64 540-580 67 580-600 62 700-800"},
  };
  for (const auto& c : cases) {
    const Reduced reduced = Reduce(midi_files::kChords, c.options);
    EXPECT_EQ(Ms(reduced.voice), c.voice) << c.name;
    // What sounds and what is left out make up the chosen notes exactly.
    std::vector<Segment> both = reduced.voice;
    both.insert(both.end(), reduced.left_out.begin(), reduced.left_out.end());
    EXPECT_EQ(Cover(both), Cover(reduced.chosen)) << c.name;
  }
  EXPECT_EQ(Ms(Reduce(midi_files::kChords, Rule(VoiceRule::kTop)).left_out),
            "55 400-450 67 300-500 60 0-600 64 0-600");
}

TEST(Voice, ChannelsAndTracksChoose) {
  VoiceOptions drums = Rule(VoiceRule::kBottom);
  drums.channels = {10};
  EXPECT_EQ(Ms(Reduce(midi_files::kChords, drums).voice), "36 0-100");
  drums.channels = {1, 10};
  EXPECT_EQ(Ms(Reduce(midi_files::kChords, drums).voice),
            "36 0-100 60 100-400 55 400-450 60 450-600 62 700-800");

  VoiceOptions second_track = Rule(VoiceRule::kTop);
  second_track.tracks = {2};
  EXPECT_EQ(Ms(Reduce(midi_files::kTwoTracks, second_track).voice), "67 250-1000");
  second_track.channels = {1};
  EXPECT_EQ(Ms(Reduce(midi_files::kTwoTracks, second_track).voice), "");
}

TEST(Voice, AKeyStruckAgainElsewhereInterruptsOnlyUnderLast) {
  // 60 on channel 1 from 0 to 1 s, and again on channel 2 from 0.5 to 0.7 s.
  const std::vector<NoteEvent> events = {
      {NoteEvent::Edge::kStart, 0, 0, 60, 100, 1, 0},
      {NoteEvent::Edge::kStart, 500000, 1, 60, 100, 2, 0},
      {NoteEvent::Edge::kEnd, 700000, 1, 60, 100, 2, 0},
      {NoteEvent::Edge::kEnd, 1000000, 0, 60, 100, 1, 0},
  };
  EXPECT_EQ(Ms(Reduce(events, Rule(VoiceRule::kTop)).voice), "60 0-1000");
  EXPECT_EQ(Ms(Reduce(events, Rule(VoiceRule::kBottom)).voice), "60 0-1000");
  EXPECT_EQ(Ms(Reduce(events, Rule(VoiceRule::kLast)).voice), "60 0-500 60 500-700 60 700-1000");
}

}  // namespace
