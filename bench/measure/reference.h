// What the program's timeline says a song is: the demo itself, run on the
// virtual host with a click on the song's button.
#pragma once

#include <string>
#include <vector>

#include "stream_analysis.h"

namespace tonekit_bench {

// The tones of song 1, 2 or 3, in program time; empty for another number.
std::vector<tonekit_test::TimedTone> SongTimeline(int song);

// The tones of a score (the score language) as the note player plays it;
// empty when it does not read.
std::vector<tonekit_test::TimedTone> ScoreTimeline(const std::string& text);

// A score of `notes` notes (legato and staccato, notes that follow
// themselves, rests between): 200 take some 25 s.
std::string MeasureScore(int notes);

// The 1-based screen column of the middle of the song's button (row 19).
int SongButtonColumn(int song);

}  // namespace tonekit_bench
