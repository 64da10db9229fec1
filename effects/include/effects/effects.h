// Screen effects: the text cursor switch and title lines sliding onto the
// 80-column screen from its right edge, frame by frame.
#pragma once

#include <cstdint>

#include "platform/short_text.h"

namespace effects {

// 0 hides the cursor (shape 0x2120), 1 shows a two-line underline (0x0607);
// any other mode does nothing.
void CursorSwitch(std::uint8_t mode);

// Each slide hides the cursor while it runs and shows it when it ends, draws
// in the current TextAttr and waits step_ms after every frame.
//
// The text enters at column 80 and stops with its first character in column 1.
void SlideInLeft(platform::ShortText text, std::uint8_t row, std::uint16_t step_ms);
// The same, stopping at the centre column trunc((80 - length) / 2). Texts of
// at most 78 characters fit; longer ones draw one more frame where the cursor
// stands and end the program with range error 201.
void SlideInCentre(platform::ShortText text, std::uint8_t row, std::uint16_t step_ms);
// Slides in to column 1, then on off the left edge until the row is empty.
void SlideThrough(platform::ShortText text, std::uint8_t row, std::uint16_t step_ms);

}  // namespace effects
