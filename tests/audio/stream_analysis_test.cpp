// The timing analysis against streams made by the synthesizer itself, with
// changes placed exactly or moved by known amounts: it must find every
// boundary where it was put, also where legato notes leave no edge.
#include "stream_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>

#include "list_event_source.h"
#include "platform/sound/square_wave.h"

namespace {

using platform::sound::SquareWave;
using tonekit_test::AnalyzeTiming;
using tonekit_test::ExpectedTone;
using tonekit_test::ListEventSource;

constexpr double kAmplitude = 0.2;

std::uint16_t Divisor(int frequency_hz) { return static_cast<std::uint16_t>(1193182 / frequency_hz); }

// A stretch of a song: legato notes of different pitch, the same note
// twice in a row, staccato notes with silence after them, a rest, a long
// low note and a short high one.
std::vector<ExpectedTone> Phrase() {
  struct Note {
    int hz, ms, silence_ms;
  };
  const Note notes[] = {{660, 250, 0}, {830, 250, 0},  {830, 250, 0},  {830, 125, 0},    {740, 62, 0},
                        {988, 375, 0}, {277, 66, 132}, {294, 66, 132}, {1176, 133, 266}, {880, 200, 200},
                        {28, 800, 0},  {4192, 85, 0},  {440, 31, 0}};
  std::vector<ExpectedTone> tones;
  std::int64_t at = 0;
  for (const Note& n : notes) {
    tones.push_back({at, at + n.ms * 48, Divisor(n.hz)});
    at += (n.ms + n.silence_ms) * 48;
  }
  return tones;
}

// Boundary moves: (tone, is start) -> samples. A legato boundary is one
// change, so moving a tone's end moves the next one's start with it.
using Moves = std::map<std::pair<int, bool>, std::int64_t>;

// The stream the synthesizer makes for `tones`, starting at `offset`, with
// boundaries moved, quantized to 16 bits as the device gets it.
std::vector<float> Synthesize(const std::vector<ExpectedTone>& tones, std::int64_t offset,
                              const Moves& moves = {}) {
  auto moved = [&moves](int tone, bool start) {
    const auto it = moves.find({tone, start});
    return it == moves.end() ? 0 : it->second;
  };
  ListEventSource source;
  for (std::size_t i = 0; i < tones.size(); ++i) {
    const int t = static_cast<int>(i);
    const bool legato_in = i > 0 && tones[i - 1].end == tones[i].start;
    const std::int64_t start = offset + tones[i].start + (legato_in ? moved(t - 1, false) : moved(t, true));
    const std::int64_t end = offset + tones[i].end + moved(t, false);
    if (!legato_in) source.events.push_back({start, true, tones[i].divisor});
    source.events.push_back({end, false, tones[i].divisor});
    if (i + 1 < tones.size() && tones[i + 1].start == tones[i].end) {
      source.events.push_back({end, true, tones[i + 1].divisor});
    }
  }
  SquareWave wave(kAmplitude);
  std::vector<float> out(static_cast<std::size_t>(offset + tones.back().end + 4800));
  wave.Render(out, source);
  for (float& x : out) x = static_cast<float>(std::lrint(x * 32767.0f)) / 32767.0f;
  return out;
}

TEST(StreamAnalysis, FindsEveryBoundaryOfAnExactStreamWhereTheTimelinePutsIt) {
  const auto tones = Phrase();
  const auto stream = Synthesize(tones, 12345);
  const auto report = AnalyzeTiming(stream, tones);
  ASSERT_TRUE(report.ok) << report.problem;
  EXPECT_EQ(report.first_sample, 12345);
  EXPECT_NEAR(report.amplitude, kAmplitude, 0.01);
  ASSERT_EQ(report.boundaries.size(), 2 * tones.size());
  for (const auto& b : report.boundaries) {
    EXPECT_EQ(b.Error(), 0) << "tone " << b.tone << (b.start ? " start" : " end");
    EXPECT_LT(b.residual, 0.01) << "tone " << b.tone;
  }
  EXPECT_EQ(report.Drift(), 0);
  EXPECT_EQ(report.Unmatched(), 0);
}

TEST(StreamAnalysis, PlacesChangesThatFallNextToAnEdgeOfTheWave) {
  // Many lengths and pitches, so that somewhere a change falls a sample
  // from an edge of the old tone, a new tone's first edge falls on the old
  // tone's grid, or a note ends just before its wave would have turned.
  const int pitches_hz[] = {660, 740, 830, 988, 1108, 1176, 277, 294, 330, 370, 440, 494};
  std::vector<ExpectedTone> tones;
  std::int64_t at = 0;
  for (int i = 0; i < 400; ++i) {
    const int ms = 31 + (i * 37) % 170;
    tones.push_back({at, at + ms * 48, Divisor(pitches_hz[i % 12])});
    at += (ms + (i % 3 == 0 ? 50 : 0)) * 48;
  }
  const auto report = AnalyzeTiming(Synthesize(tones, 1000), tones);
  ASSERT_TRUE(report.ok) << report.problem;
  int misplaced = 0;
  for (const auto& b : report.boundaries) misplaced += b.Error() != 0 ? 1 : 0;
  EXPECT_EQ(misplaced, 0);
  EXPECT_EQ(report.Unmatched(), 0);
}

TEST(StreamAnalysis, FindsBoundariesMovedByKnownAmounts) {
  const auto tones = Phrase();
  // A legato change one sample late, the same note repeated three early, a
  // staccato note cut short, a start out of silence a buffer late, the
  // last note long.
  const Moves moves = {{{0, false}, 1},  {{1, false}, -3}, {{2, false}, 7},  {{6, false}, -48},
                       {{7, true}, 512}, {{8, true}, -20}, {{10, false}, 2}, {{12, false}, 300}};
  const auto stream = Synthesize(tones, 4800, moves);
  const auto report = AnalyzeTiming(stream, tones);
  ASSERT_TRUE(report.ok) << report.problem;
  for (const auto& b : report.boundaries) {
    std::int64_t want = 0;
    if (const auto it = moves.find({b.tone, b.start}); it != moves.end()) want = it->second;
    // A legato start is the previous tone's end.
    if (b.start && b.tone > 0 &&
        tones[static_cast<std::size_t>(b.tone - 1)].end == tones[static_cast<std::size_t>(b.tone)].start) {
      if (const auto it = moves.find({b.tone - 1, false}); it != moves.end()) want = it->second;
    }
    EXPECT_EQ(b.Error(), want) << "tone " << b.tone << (b.start ? " start" : " end");
  }
  EXPECT_EQ(report.Worst().Error(), 512);
  EXPECT_EQ(report.Drift(), 300);
}

TEST(StreamAnalysis, FindsTheGapAPlayerLeavesBetweenLegatoNotes) {
  const auto tones = Phrase();
  // The second note starts a buffer after the first one stops.
  ListEventSource source;
  const std::int64_t offset = 2400;
  source.events = {{offset + tones[0].start, true, tones[0].divisor},
                   {offset + tones[0].end, false, tones[0].divisor},
                   {offset + tones[1].start + 512, true, tones[1].divisor},
                   {offset + tones[1].end, false, tones[1].divisor}};
  SquareWave wave(kAmplitude);
  std::vector<float> stream(static_cast<std::size_t>(offset + tones[1].end + 4800));
  wave.Render(stream, source);
  const std::vector<ExpectedTone> two(tones.begin(), tones.begin() + 2);
  const auto report = AnalyzeTiming(stream, two);
  ASSERT_TRUE(report.ok) << report.problem;
  ASSERT_EQ(report.boundaries.size(), 4u);
  EXPECT_EQ(report.boundaries[1].Error(), 0);    // the first note's end
  EXPECT_EQ(report.boundaries[2].Error(), 512);  // the second note's start
  EXPECT_EQ(report.boundaries[3].Error(), 0);
  EXPECT_EQ(report.Unmatched(), 0);
}

TEST(StreamAnalysis, FollowsAStreamThatRunsSlowOverAWholeSong) {
  // Every tone and gap 2 % long, as a player that oversleeps each wait:
  // the errors grow note by note, far beyond any fixed search range.
  std::vector<ExpectedTone> tones;
  for (int i = 0; i < 120; ++i) {
    const std::int64_t at = i * 250 * 48;
    tones.push_back({at, at + (i % 3 == 2 ? 83 : 250) * 48, Divisor(i % 2 == 0 ? 660 : 784)});
  }
  std::vector<ExpectedTone> played;
  for (const auto& t : tones) played.push_back({t.start * 102 / 100, t.end * 102 / 100, t.divisor});
  const auto stream = Synthesize(played, 960);
  const auto report = AnalyzeTiming(stream, tones);
  ASSERT_TRUE(report.ok) << report.problem;
  EXPECT_EQ(report.Drift(), tones.back().end * 102 / 100 - tones.back().end);
  for (const auto& b : report.boundaries) {
    const std::int64_t played_at = b.expected * 102 / 100;
    EXPECT_EQ(b.landed, played_at) << "tone " << b.tone << (b.start ? " start" : " end");
  }
}

TEST(StreamAnalysis, ReportsAStreamWithoutTheTones) {
  const auto tones = Phrase();
  const std::vector<float> silence(48000, 0.0f);
  EXPECT_FALSE(AnalyzeTiming(silence, tones).ok);
  // The stream stops in the middle of the phrase.
  auto stream = Synthesize(tones, 480);
  stream.resize(static_cast<std::size_t>(480 + tones[8].start + 100));
  const auto cut = AnalyzeTiming(stream, tones);
  EXPECT_FALSE(cut.ok);
  EXPECT_NE(cut.problem.find("tone 8"), std::string::npos) << cut.problem;
}

}  // namespace
