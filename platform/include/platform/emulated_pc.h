// A read-only look into the emulated PC, for hosts' callers and tests:
// the screen, the cursor, the speaker, the mouse driver and the timeline.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host.h"

namespace platform::pc {

const ScreenCells& Screen();
// Screen row `row` (1-based) as 80 code page 437 bytes.
std::string RowText(int row);
// Attribute of the cell at 1-based screen column and row.
std::uint8_t AttrAt(int column, int row);
std::uint8_t CharAt(int column, int row);

// What a flush would show now.
Display CurrentDisplay();
std::uint16_t CursorShape();

bool SpeakerGateOn();
std::uint16_t TimerDivisor();

bool MouseDriverInstalled();
int MouseShowCount();  // the driver shows its cursor when this is >= 0

std::size_t KeysBuffered();
inline constexpr std::size_t kKeyBufferCapacity = 15;

// Program time in microseconds: advanced exactly by WaitMs.
std::int64_t TimelineUs();

}  // namespace platform::pc
