// The songs' timelines from the demo on the virtual host.
#include "reference.h"

#include "platform/runtime.h"
#include "platform/virtual_host.h"
#include "program.h"
#include "tonekit/score.h"

namespace tonekit_bench {

int SongButtonColumn(int song) {
  // " SONG1 " at columns 9-15, " SONG2 " 18-24, " SONG3 " 27-33.
  return 12 + 9 * (song - 1);
}

std::vector<tonekit_test::TimedTone> SongTimeline(int song) {
  if (song < 1 || song > 3) return {};
  platform::VirtualHost host;
  // The screen is drawn well within this; the loop is polling by then.
  constexpr std::int64_t kClickMs = 5000;
  host.ScriptTap(kClickMs, SongButtonColumn(song) - 1, 18);
  // Typed during the song, read after it: the demo ends once it is over.
  host.ScriptKey(kClickMs + 1, 27);
  platform::RunProgram(host, demo::ProgramMain);
  std::vector<tonekit_test::TimedTone> tones;
  for (const auto& t : host.Tones()) {
    if (t.start_us >= kClickMs * 1000) tones.push_back({t.start_us, t.end_us, t.divisor});
  }
  return tones;
}

std::vector<tonekit_test::TimedTone> ScoreTimeline(const std::string& text) {
  auto score = tonekit::score::Score::FromText(text, "measure", tonekit::score::Language::kScore);
  if (!score.ok()) return {};
  platform::VirtualHost host;
  platform::RunProgram(host, [&] { score.Play(); });
  std::vector<tonekit_test::TimedTone> tones;
  for (const auto& t : host.Tones()) tones.push_back({t.start_us, t.end_us, t.divisor});
  return tones;
}

std::string MeasureScore(int notes) {
  static constexpr const char* kNames[] = {"c",   "d",   "e",   "f",   "g", "a+1",
                                           "b+1", "c+1", "e+1", "g+1", "a", "c-1"};
  static constexpr const char* kLengths[] = {"E", "S", "Q", "DE", "S", "T"};
  std::string text = "title \"measure\"\ntempo 240\n";
  for (int k = 0; k < notes; ++k) {
    if (k == notes / 2) text += "staccato on\n";
    if (k == notes / 2 + notes / 8) text += "staccato off\n";
    // Every seventh note the one before again: a boundary seen only in the
    // wave's phase.
    const char* name = kNames[(k % 7 == 6 ? k - 1 : k) * 5 % std::size(kNames)];
    text += std::string(kLengths[k % std::size(kLengths)]) + " " + name + "\n";
    if (k % 10 == 9) text += "rest S\n";
  }
  return text;
}

}  // namespace tonekit_bench
