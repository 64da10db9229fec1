// The quantizer: lengths in the score's codes, and a score quantized from
// MIDI, played and written as MIDI again, quantizes to the same score.
#include "midi/quantize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "duration.h"
#include "midi/midi_writer.h"
#include "real48.h"

namespace {

using tonekit::midi::LengthPieces;
using tonekit::midi::MemorySource;
using tonekit::midi::MidiReader;
using tonekit::midi::Quantize;
using tonekit::midi::QuantizeOptions;
using tonekit::midi::ScoreItem;
using tonekit::midi::Segment;
using tonekit::midi::VoiceReducer;

// Items as "64ths:name", rests as "64ths:rest".
std::string Text(const std::vector<ScoreItem>& items) {
  std::string text;
  for (const ScoreItem& item : items)
    text += (text.empty() ? "" : " ") + std::to_string(item.sixty_fourths) + ":" +
            (item.note ? std::string(item.note->name) : "rest");
  return text;
}

// Milliseconds to segments.
std::vector<Segment> Ms(std::initializer_list<std::tuple<int, int, int>> notes) {
  std::vector<Segment> segments;
  for (const auto& [start, end, key] : notes)
    segments.push_back({start * 1000LL, end * 1000LL, static_cast<std::uint8_t>(key)});
  return segments;
}

TEST(Quantize, LengthsAreSplitIntoCodesLongestFirst) {
  const struct {
    std::uint64_t sixty_fourths;
    std::vector<std::uint32_t> pieces;
  } cases[] = {
      {0, {}},       {1, {1}},   {6, {6}},        {7, {6, 1}},        {20, {16, 4}},
      {40, {32, 8}}, {96, {96}}, {112, {96, 16}}, {200, {96, 96, 8}}, {63, {48, 12, 2, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(LengthPieces(c.sixty_fourths), c.pieces) << c.sixty_fourths;
}

TEST(Quantize, NotesAndRestsOnTheGrid) {
  // At 120 a minute a sixteenth is 125 ms.
  const struct {
    const char* name;
    std::vector<Segment> voice;
    std::uint32_t grid;
    const char* items;
  } cases[] = {
      {"rests before and between", Ms({{250, 500, 60}, {625, 1250, 62}}), 16, "8:rest 8:c 4:rest 16:d 4:d"},
      {"played loosely", Ms({{270, 480, 60}, {590, 1290, 62}}), 16, "8:rest 8:c 4:rest 16:d 4:d"},
      {"an eighth grid", Ms({{250, 500, 60}, {625, 1250, 62}}), 8, "8:rest 8:c 8:rest 16:d"},
      {"a thirty-second grid", Ms({{250, 500, 60}, {625, 1250, 62}}), 32, "8:rest 8:c 4:rest 16:d 4:d"},
      // Too short for the grid: a step, as there is room; two starts at one
      // grid point: the later.
      {"short notes", Ms({{0, 20, 60}, {500, 530, 62}, {560, 700, 64}}), 16, "4:c 12:rest 4:e"},
      // Staccato at half the grid: each note rounds to a step, no rest.
      {"staccato", Ms({{0, 62, 60}, {125, 187, 62}, {250, 312, 64}}), 16, "4:c 4:d 4:e"},
      {"a long note", Ms({{0, 7000, 21}}), 16, "96:a-3 96:a-3 32:a-3"},
  };
  for (const auto& c : cases) {
    QuantizeOptions options;
    options.grid = c.grid;
    EXPECT_EQ(Text(Quantize(c.voice, options)), c.items) << c.name;
  }
}

// The speaker's timeline of a score: each item for the note player's own
// whole milliseconds at an integer tempo.
std::vector<Segment> PlayerTimeline(const std::vector<ScoreItem>& items, std::int16_t tempo_bpm) {
  std::vector<Segment> voice;
  std::int64_t at_ms = 0;
  for (const ScoreItem& item : items) {
    const auto length = tonekit::detail::Real48FromDouble(item.sixty_fourths / 64.0);
    const int ms = tonekit::detail::NoteDurationMs(tempo_bpm, *length, false).duration_ms;
    if (item.note) voice.push_back({at_ms * 1000, (at_ms + ms) * 1000, item.note->key});
    at_ms += ms;
  }
  return voice;
}

std::vector<ScoreItem> QuantizeFile(const std::vector<std::uint8_t>& file, std::uint32_t grid) {
  MemorySource source(file);
  MidiReader reader(source);
  EXPECT_TRUE(reader.Open());
  std::vector<Segment> voice;
  VoiceReducer reducer({}, [&](const Segment& s) { voice.push_back(s); });
  while (const auto event = reader.Next()) reducer.Add(*event);
  reducer.Finish();
  EXPECT_FALSE(reader.error());
  QuantizeOptions options;
  options.us_per_quarter = tonekit::midi::QuantizeTempo(reader.first_us_per_quarter());
  options.grid = grid;
  return Quantize(voice, options);
}

TEST(Quantize, QuantizingAgainGivesTheSameScore) {
  // A long piece played loosely at 90 a minute, where a sixteenth (166.67
  // ms) is no whole number of milliseconds: the score from it, played on
  // the speaker and written as MIDI, drifts a little from the grid with
  // every note, and must still quantize to itself.
  for (const std::uint32_t grid : {16u, 32u}) {
    const std::int16_t tempo_bpm = 90;
    const double step_us = 60e6 / tempo_bpm * 4 / grid;
    std::vector<Segment> played;
    std::uint64_t seed = 99;
    const auto next = [&](int below) {
      seed = seed * 6364136223846793005u + 1442695040888963407u;
      return static_cast<int>((seed >> 33) % static_cast<std::uint64_t>(below));
    };
    int step = 2;
    for (int i = 0; i < 800; ++i) {
      const int length = 1 + next(next(4) == 0 ? 40 : 6);  // now and then a long one
      const auto jitter = [&] { return std::llround(step_us * (next(61) - 30) / 100.0); };  // up to 0.3 step
      const std::int64_t start = std::llround(step * step_us) + jitter();
      const std::int64_t end =
          std::llround((step + length) * step_us) - std::llround(step_us * next(40) / 100.0);
      played.push_back({std::max(start, played.empty() ? 0 : played.back().end_us), end,
                        static_cast<std::uint8_t>(40 + next(40))});
      step += length + (next(3) == 0 ? next(5) : 0);
    }
    tonekit::midi::WriteOptions options;
    options.tempo_bpm = tempo_bpm;
    const std::vector<ScoreItem> first = QuantizeFile(tonekit::midi::WriteMidi(played, options), grid);
    ASSERT_GT(first.size(), 800u);

    const std::vector<ScoreItem> again =
        QuantizeFile(tonekit::midi::WriteMidi(PlayerTimeline(first, tempo_bpm), options), grid);
    // The first difference, if any, with a little before it.
    const auto [a, b] = std::mismatch(first.begin(), first.end(), again.begin(), again.end());
    const auto from = static_cast<std::size_t>(std::max<std::ptrdiff_t>(a - first.begin() - 3, 0));
    const auto window = [&](const std::vector<ScoreItem>& items) {
      return Text({items.begin() + static_cast<std::ptrdiff_t>(std::min(from, items.size())),
                   items.begin() + static_cast<std::ptrdiff_t>(std::min(from + 6, items.size()))});
    };
    EXPECT_TRUE(a == first.end() && b == again.end()) << "grid 1/" << grid << ", from item " << from << ": "
                                                      << window(first) << " became " << window(again);
  }
}

}  // namespace
