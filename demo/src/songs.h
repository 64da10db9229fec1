// The demo's three built-in songs, the note-length shorthands they play
// through, and the program-wide title buffer.
#pragma once

#include <string_view>

#include "platform/short_text.h"

namespace demo {

// The demo's one title buffer: each banner line and song title goes through
// it on its way to the sliding procedures. After a song it holds one blank.
extern platform::ShortText TitleText;

// Each plays one note through tonekit::PlayNote with a fixed length.
void Whole(std::string_view name);          // 1
void DottedHalf(std::string_view name);     // 3/4
void Half(std::string_view name);           // 1/2
void DottedQuarter(std::string_view name);  // 3/8
void Quarter(std::string_view name);        // 1/4
void Eighth(std::string_view name);         // 1/8
void Sixteenth(std::string_view name);      // 1/16

// Each shows its title on row 17, plays its score and wipes the title.
void PlaySong1();
void PlaySong2();
void PlaySong3();

}  // namespace demo
