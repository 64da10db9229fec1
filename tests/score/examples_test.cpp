// The example files. Each song file, played through the score library on the
// virtual host, gives the speaker the same timeline as the demo's own song:
// every tone's divisor and length and every silence, in order. The demo's
// title slides aside, which the files' titles stand for without time.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/runtime.h"
#include "platform/virtual_host.h"
#include "recording_host.h"
#include "songs.h"
#include "tonekit/midi.h"
#include "tonekit/score.h"
#include "tonekit/tonekit.h"

namespace {

using platform::VirtualHost;
using tonekit::score::Language;
using tonekit::score::Score;
using tonekit::score::Step;

const std::filesystem::path kExamples = TONEKIT_EXAMPLES_DIR;

std::string Trimmed(const std::string& row) {
  const auto first = row.find_first_not_of(' ');
  return first == std::string::npos ? "" : row.substr(first, row.find_last_not_of(' ') - first + 1);
}

// The demo's title slides on row 17, at 5 ms a frame: a title slid in from
// column 80 to the centre, trunc((80 - length) / 2); a wipe, one blank slid
// through, 81 frames.
std::int64_t SlideInUs(const std::string& title) {
  return (81 - (80 - static_cast<std::int64_t>(title.size())) / 2) * 5000;
}
constexpr std::int64_t kWipeUs = 81 * 5000;

struct Played {
  std::vector<VirtualHost::Tone> tones;
  // Titles by the number of tones before them; the screen's for the demo.
  std::vector<std::pair<std::size_t, std::string>> titles;
  std::int64_t end_us = 0;
};

Played PlayDemoSong(void (*song)()) {
  tonekit_test::RecordingHost host;
  platform::RunProgram(host, [song] {
    tonekit::NotePlayerInit();
    platform::SetTextAttr(0x07);
    song();
  });
  EXPECT_EQ(host.inner.ExitCode(), 0);
  Played played{host.inner.Tones(), {}, host.inner.ClockUs()};
  // The title row as each tone starts, where it changed.
  std::string shown;
  for (std::size_t i = 0; i < played.tones.size(); ++i) {
    const tonekit_test::Snapshot* last = &host.snapshots.front();
    for (const auto& s : host.snapshots)
      if (s.at_us <= played.tones[i].start_us) last = &s;
    const std::string title = Trimmed(last->Row(17));
    if (title != shown) played.titles.emplace_back(i, title);
    shown = title;
  }
  return played;
}

Played PlayFile(const std::filesystem::path& path, Language language) {
  Score score = Score::FromFile(path, language);
  for (const auto& e : score.errors()) ADD_FAILURE() << e.ToString();
  Played played;
  std::size_t tones = 0;
  score.ForEachStep([&](const Step& step) {
    if (step.kind == Step::Kind::kTone) ++tones;
    if (step.kind == Step::Kind::kTitle) played.titles.emplace_back(tones, step.text);
  });
  VirtualHost host;
  platform::RunProgram(host, [&] { EXPECT_FALSE(score.Play().has_value()); });
  EXPECT_EQ(host.ExitCode(), 0);
  played.tones = host.Tones();
  played.end_us = host.ClockUs();
  return played;
}

TEST(Examples, EachSongFileSoundsAsTheDemosSong) {
  const struct {
    const char* file;
    void (*song)();
  } cases[] = {
      {"song1.tks", demo::PlaySong1},
      {"song2.tks", demo::PlaySong2},
      {"song3.tks", demo::PlaySong3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Played demo = PlayDemoSong(c.song);
    const Played file = PlayFile(kExamples / c.file, Language::kScore);
    EXPECT_EQ(file.titles, demo.titles);
    ASSERT_EQ(file.tones.size(), demo.tones.size());
    ASSERT_FALSE(demo.titles.empty());

    // Silence before the first tone and after the last, then between tones.
    EXPECT_EQ(file.tones.front().start_us, demo.tones.front().start_us - SlideInUs(demo.titles[0].second));
    EXPECT_EQ(file.end_us - file.tones.back().end_us, demo.end_us - demo.tones.back().end_us - kWipeUs);
    std::size_t next_title = 1;
    for (std::size_t i = 0; i < demo.tones.size(); ++i) {
      const auto& want = demo.tones[i];
      const auto& got = file.tones[i];
      ASSERT_EQ(got.divisor, want.divisor) << "tone " << i;
      ASSERT_EQ(got.end_us - got.start_us, want.end_us - want.start_us) << "tone " << i;
      if (i == 0) continue;
      std::int64_t demo_gap_us = want.start_us - demo.tones[i - 1].end_us;
      if (next_title < demo.titles.size() && demo.titles[next_title].first == i)
        demo_gap_us -= kWipeUs + SlideInUs(demo.titles[next_title++].second);
      ASSERT_EQ(got.start_us - file.tones[i - 1].end_us, demo_gap_us) << "silence before tone " << i;
    }
  }
}

TEST(Examples, EveryExampleReadsWithoutErrors) {
  for (const auto& entry : std::filesystem::directory_iterator(kExamples)) {
    const auto& path = entry.path();
    const auto format = tonekit::score::FormatOfPath(path.string());
    Score score = format == tonekit::score::InputFormat::kMidi
                      ? Score::FromMidiFile(path, {})
                      : Score::FromFile(path, format == tonekit::score::InputFormat::kMml ? Language::kMml
                                                                                          : Language::kScore);
    for (const auto& e : score.errors()) ADD_FAILURE() << e.ToString();
    EXPECT_GT(score.step_count(), 0u) << path;
  }
}

// The round in both languages: the same notes of the same table.
TEST(Examples, TheRoundInMmlHasTheScoresPitches) {
  const auto pitches = [](const Played& played) {
    std::vector<std::uint16_t> divisors;
    for (const auto& tone : played.tones) divisors.push_back(tone.divisor);
    return divisors;
  };
  const Played score = PlayFile(kExamples / "round.tks", Language::kScore);
  EXPECT_EQ(score.tones.size(), 32u);
  EXPECT_EQ(pitches(PlayFile(kExamples / "round.mml", Language::kMml)), pitches(score));
}

}  // namespace
