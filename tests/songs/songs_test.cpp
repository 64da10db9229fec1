// The three songs on the virtual host: the recorded speaker timeline against
// figures worked out by hand from the scores, the title row frame by frame,
// and what a song leaves behind.
#include "songs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/emulated_pc.h"
#include "platform/runtime.h"
#include "platform/speaker.h"
#include "recording_host.h"
#include "tonekit/tonekit.h"

namespace {

using platform::VirtualHost;
using tonekit_test::RecordingHost;
using tonekit_test::RowWith;
using tonekit_test::Snapshot;
using Tone = VirtualHost::Tone;

constexpr std::uint16_t kHidden = 0x2120;
constexpr std::uint8_t kRedOnBlack = 0x04;

std::uint16_t DivisorOf(std::uint32_t hz) {
  return static_cast<std::uint16_t>(platform::kDivisorDividend / hz);
}
std::int64_t Ms(std::int64_t us) { return us / 1000; }

// Plays one song as the demo does: after the note player's start-up, on the
// light grey on black the demo screen leaves.
void RunSong(RecordingHost& host, void (*song)()) {
  platform::RunProgram(host, [song] {
    tonekit::NotePlayerInit();
    platform::SetTextAttr(0x07);
    song();
  });
  ASSERT_EQ(host.inner.ExitCode(), 0);
}

// The screen as last flushed at or before program time at_us.
const Snapshot& ScreenAt(const RecordingHost& host, std::int64_t at_us) {
  const Snapshot* last = &host.snapshots.front();
  for (const auto& s : host.snapshots)
    if (s.at_us <= at_us) last = &s;
  return *last;
}

// Silences between consecutive tones, in ms, by the index of the tone before.
std::vector<std::pair<std::size_t, std::int64_t>> Gaps(const std::vector<Tone>& tones) {
  std::vector<std::pair<std::size_t, std::int64_t>> gaps;
  for (std::size_t i = 0; i + 1 < tones.size(); ++i)
    if (tones[i + 1].start_us != tones[i].end_us)
      gaps.emplace_back(i, Ms(tones[i + 1].start_us - tones[i].end_us));
  return gaps;
}

// Hand-worked figures. A title of L characters slides in from column 80 to
// trunc((80 - L) / 2): 81 - that many frames of 5 ms; the closing wipe (one
// blank slid through) is 80 frames plus 1 scroll-off step, 405 ms.
//
// Song 1, tempo 120: E 250, S 125, DQ 750, Q 500 ms.
//   P1 = 8 E + 10 S + 2 DQ = 20 notes, 2000 + 1250 + 1500 = 4750 ms
//   P2 = 14 E + 6 S + 5 Q = 25 notes, 3500 + 750 + 2500 = 6750 ms
//   score = P1 + 5 E + P1 + 2 E + 1 Q + rest E + P2 + rest E + P2
//         = 98 notes, 2 rests; 4750 + 1250 + 4750 + 500 + 500 + 250 + 6750 + 250 + 6750 = 25750 ms
//   title 37 characters: column 21, 60 frames = 300 ms; total 300 + 25750 + 405 = 26455 ms
// Song 2, tempo 240: H 500, Q 250, DE 187, S 62 ms.
//   L1 = L2 = DE + S + Q = 3 notes, 499 ms
//   P3 = 6 DE + 6 S + 5 Q + 1 H = 18 notes, 1122 + 372 + 1250 + 500 = 3244 ms
//   score = 2 L1 + DE + S + 2 Q + rest Q + 2 L2 + DE + S + 2 Q + rest Q + P3 + Q + 4 S + Q + P3 + Q + DE + S
//   + Q
//         = 19 DE + 23 S + 22 Q + 2 H = 66 notes, 2 rests of a quarter;
//           3553 + 1426 + 5500 + 1000 + 500 = 11979 ms
//   title 59 characters: column 10, 71 frames = 355 ms; total 355 + 11979 + 405 = 12739 ms
// Song 3, tempo 300: W 800, DH 600, H 400, Q 200, E 100 ms; staccato Q
// sounds trunc(200 / 3) = 66 ms and is silent 2 x 66, staccato H 133 + 2 x 133.
//   P4 = 54 E + 23 Q + 3 DH + 1 W = 81 notes, 3 Q rests + 1 H rest;
//        5400 + 4600 + 1800 + 800 + 600 + 400 = 13600 ms
//   P5 = 80 E + 5 H = 85 notes, 1 Q rest; 8000 + 2000 + 200 = 10200 ms
//   P6 = 22 staccato Q + 1 staccato H = 23 notes, 5 Q rests; 22 x 198 + 399 + 1000 = 5755 ms
//   P7 = 16 E = 16 notes, 1600 ms
//   P8 = 16 E + 4 Q = 20 notes, 4 Q rests; 1600 + 800 + 800 = 3200 ms
//   P9 = 12 E + 5 DH + 6 Q + 1 H = 24 notes, 6 Q rests + 2 H rests; 1200 + 3000 + 1200 + 400 + 2000 = 7800 ms
//   score = 2 P4 + DH + rest Q + finale + P5 + P6 + P7 + P8 + H + rest Q + P6 + P7 + 2 P8 + H + rest Q + P9
//         = 162 + 1 + 85 + 23 + 16 + 20 + 1 + 23 + 16 + 40 + 1 + 24 = 412 notes,
//           8 + 1 + 1 + 5 + 4 + 1 + 5 + 8 + 1 + 8 = 42 rests;
//           27200 + 800 + 10200 + 5755 + 1600 + 3200 + 600 + 5755 + 1600 + 6400 + 600 + 7800 = 71510 ms
//   cross-check by length: 280 E x 100 + 64 Q x 200 + 12 DH x 600 + 2 W x 800 + 8 H x 400
//           + 44 x 198 + 2 x 399 + 38 Q rests x 200 + 4 H rests x 400 = 71510 ms
//   title 59 characters: 71 frames = 355 ms; the finale title is a wipe (405 ms) and a
//   30-character title slid to column 25 (56 frames, 280 ms) = 685 ms;
//   total 355 + 71510 + 685 + 405 = 72955 ms
struct SongCase {
  const char* name;
  void (*play)();
  std::string title;
  int title_column;
  std::size_t notes;
  std::int64_t score_ms;  // first tone's start to last tone's end
  std::int64_t total_ms;
  std::uint32_t first_hz;
  std::int64_t first_ms[3];
};

const SongCase kSongs[] = {
    {"song 1",
     demo::PlaySong1,
     "(*** \"La Primavera\" by Quenteral ***)",
     21,
     98,
     25750,
     26455,
     660,
     {250, 250, 250}},
    {"song 2",
     demo::PlaySong2,
     "(*** Aria from \"The Marriage of Figaro\" by Hollerstamm ***)",
     10,
     66,
     11979,
     12739,
     466,
     {187, 62, 250}},
    {"song 3",
     demo::PlaySong3,
     "(*** Overture, \"The Marriage of Figaro\" by Hollerstamm ***)",
     10,
     412,
     71510 + 685,
     72955,
     294,
     {100, 100, 100}},
};

TEST(Songs, TimelineTitleAndStateAfter) {
  for (const auto& song : kSongs) {
    SCOPED_TRACE(song.name);
    RecordingHost host;
    std::int16_t tempo_after = 0;
    bool staccato_after = true;
    platform::ShortText title_after;
    platform::RunProgram(host, [&] {
      tonekit::NotePlayerInit();
      platform::SetTextAttr(0x07);
      tonekit::SetTempo(44);  // as a key press in the main loop leaves it
      song.play();
      tempo_after = tonekit::Tempo();
      staccato_after = tonekit::StaccatoOn();
      title_after = demo::TitleText;
    });
    ASSERT_EQ(host.inner.ExitCode(), 0);

    const auto tones = host.inner.Tones();
    ASSERT_EQ(tones.size(), song.notes);
    const std::int64_t slide_in_us = (81 - song.title_column) * 5000;
    EXPECT_EQ(tones.front().start_us, slide_in_us);
    EXPECT_EQ(tones.front().divisor, DivisorOf(song.first_hz));
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(tones[i].DurationMs(), song.first_ms[i]) << "note " << i;
    EXPECT_EQ(Ms(tones.back().end_us - tones.front().start_us), song.score_ms);
    EXPECT_EQ(Ms(host.inner.ClockUs()), song.total_ms);

    // The title stands centred on row 17 in red while the first note plays.
    const auto& playing = ScreenAt(host, tones.front().start_us);
    EXPECT_EQ(playing.Row(17), RowWith(song.title, song.title_column));
    EXPECT_EQ(playing.Attr(song.title_column, 17), kRedOnBlack);
    EXPECT_EQ(playing.cursor_shape, kHidden);

    EXPECT_EQ(tempo_after, 60);
    EXPECT_FALSE(staccato_after);
    EXPECT_EQ(title_after, platform::ShortText(" "));
    EXPECT_EQ(platform::pc::RowText(17), std::string(80, ' '));
    EXPECT_EQ(platform::pc::CursorShape(), kHidden);
    EXPECT_EQ(platform::pc::AttrAt(1, 17), kRedOnBlack);  // the wipe draws in the red left behind
    EXPECT_FALSE(platform::pc::SpeakerGateOn());
  }
}

// Songs 1 and 2 are legato throughout: every silence is one of their two rests.
TEST(Songs, RestsOfTheLegatoSongs) {
  const struct {
    void (*play)();
    std::vector<std::pair<std::size_t, std::int64_t>> gaps;
  } cases[] = {
      // Rests of an eighth at tempo 120 after notes 48 (P1, 5 E, P1, 2 E, Q) and 73 (+ P2).
      {demo::PlaySong1, {{47, 250}, {72, 250}}},
      // Rests of a quarter at tempo 240 after notes 10 and 20.
      {demo::PlaySong2, {{9, 250}, {19, 250}}},
  };
  for (const auto& c : cases) {
    RecordingHost host;
    RunSong(host, c.play);
    EXPECT_EQ(Gaps(host.inner.Tones()), c.gaps);
  }
}

// Song 3 at tempo 300: staccato quarters of 66 ms with 132 ms of silence, two
// staccato halves of 133 + 266 ms, rests of 200 and 400 ms, and the finale
// title between the second P4 (with its dotted half and rest) and P5.
TEST(Songs, Song3StaccatoRestsAndFinaleTitle) {
  RecordingHost host;
  RunSong(host, demo::PlaySong3);
  const auto tones = host.inner.Tones();
  ASSERT_EQ(tones.size(), 412u);

  // Note 163 is the dotted half d+1 after P4 twice (81 notes each).
  const std::size_t before_finale = 162;
  EXPECT_EQ(tones[before_finale].divisor, DivisorOf(588));
  EXPECT_EQ(tones[before_finale].DurationMs(), 600);

  int staccato_quarters = 0, staccato_halves = 0, rests = 0, finale_gaps = 0;
  std::vector<std::int64_t> gap_after(tones.size(), 0);
  for (const auto& [i, ms] : Gaps(tones)) gap_after[i] = ms;
  for (std::size_t i = 0; i + 1 < tones.size(); ++i) {
    const std::int64_t sound = tones[i].DurationMs();
    std::int64_t silence = gap_after[i];
    if (sound == 66 || sound == 133) {
      (sound == 66 ? staccato_quarters : staccato_halves)++;
      ASSERT_GE(silence, 2 * sound) << "note " << i;
      silence -= 2 * sound;
    }
    if (i == before_finale) {
      ASSERT_EQ(silence, 200 + 685);
      ++finale_gaps;
      silence -= 685;
    }
    // Rests come alone (a quarter) or as a quarter and a half in a row.
    switch (silence) {
      case 0:
        break;
      case 200:
        rests += 1;
        break;
      case 600:
        rests += 2;
        break;
      default:
        ADD_FAILURE() << "silence of " << silence << " ms after note " << i;
    }
  }
  EXPECT_EQ(staccato_quarters, 44);
  EXPECT_EQ(staccato_halves, 2);
  EXPECT_EQ(rests, 42);
  EXPECT_EQ(finale_gaps, 1);

  // P6's half note a+2 (its 12th note) sounds 133 ms, is silent 266 ms, then rests 200 ms.
  const std::size_t p6 = 162 + 1 + 85;
  EXPECT_EQ(tones[p6 + 11].divisor, DivisorOf(880));
  EXPECT_EQ(tones[p6 + 11].DurationMs(), 133);
  EXPECT_EQ(gap_after[p6 + 11], 266 + 200);

  // P5 plays its naturals as written: c+1 as its 15th and 22nd note, c+1#
  // as its 25th, c+2 as its 79th.
  const std::size_t p5 = before_finale + 1;
  EXPECT_EQ(tones[p5].divisor, DivisorOf(440));
  EXPECT_EQ(tones[p5 + 14].divisor, DivisorOf(524));
  EXPECT_EQ(tones[p5 + 21].divisor, DivisorOf(524));
  EXPECT_EQ(tones[p5 + 24].divisor, DivisorOf(554));
  EXPECT_EQ(tones[p5 + 78].divisor, DivisorOf(1048));

  // The finale title: after the quarter rest the old title is wiped (81
  // frames), then the new one slides in to column 25 (56 frames), and P5
  // starts when its last frame's 5 ms are over.
  const std::string title = "(*** Overture, \"The Marriage of Figaro\" by Hollerstamm ***)";
  const std::string finale = "(*** Jump ahead to Finale ***)";
  const std::int64_t wipe_us = tones[before_finale].end_us + 200'000;
  EXPECT_EQ(ScreenAt(host, wipe_us - 1).Row(17), RowWith(title, 10));
  EXPECT_EQ(ScreenAt(host, wipe_us + 400'000).Row(17), std::string(80, ' '));
  EXPECT_EQ(ScreenAt(host, wipe_us + 405'000).Row(17), RowWith("(", 80));
  const auto& shown = ScreenAt(host, wipe_us + 680'000);
  EXPECT_EQ(shown.Row(17), RowWith(finale, 25));
  EXPECT_EQ(shown.Attr(25, 17), kRedOnBlack);
  EXPECT_EQ(tones[p5].start_us, wipe_us + 685'000);
  EXPECT_EQ(ScreenAt(host, tones.back().end_us).Row(17), RowWith(finale, 25));
}

}  // namespace
