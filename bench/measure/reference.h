// What the program's timeline says a song is: the demo itself, run on the
// virtual host with a click on the song's button.
#pragma once

#include <vector>

#include "stream_analysis.h"

namespace tonekit_bench {

// The tones of song 1, 2 or 3, in program time; empty for another number.
std::vector<TimedTone> SongTimeline(int song);

// The 1-based screen column of the middle of the song's button (row 19).
int SongButtonColumn(int song);

}  // namespace tonekit_bench
