// The songs' timelines from the demo on the virtual host.
#include "reference.h"

#include "platform/runtime.h"
#include "platform/virtual_host.h"
#include "program.h"

namespace tonekit_bench {

int SongButtonColumn(int song) {
  // " SONG1 " at columns 9-15, " SONG2 " 18-24, " SONG3 " 27-33.
  return 12 + 9 * (song - 1);
}

std::vector<TimedTone> SongTimeline(int song) {
  if (song < 1 || song > 3) return {};
  platform::VirtualHost host;
  // The screen is drawn well within this; the loop is polling by then.
  constexpr std::int64_t kClickMs = 5000;
  host.ScriptTap(kClickMs, SongButtonColumn(song) - 1, 18);
  // Typed during the song, read after it: the demo ends once it is over.
  host.ScriptKey(kClickMs + 1, 27);
  platform::RunProgram(host, demo::ProgramMain);
  std::vector<TimedTone> tones;
  for (const auto& t : host.Tones()) {
    if (t.start_us >= kClickMs * 1000) tones.push_back({t.start_us, t.end_us, t.divisor});
  }
  return tones;
}

}  // namespace tonekit_bench
