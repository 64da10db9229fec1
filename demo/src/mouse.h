// Access to the mouse driver behind interrupt 0x33.
#pragma once

#include <cstdint>

namespace demo {

// A driver is there when the vector of interrupt 0x33 has a non-zero segment
// and does not point at an IRET. The driver itself is not called.
bool MousePresent();
void MouseReset();
void MouseShow();
void MouseHide();
// Position in virtual pixels (8 per cell) and buttons (bit 0 left, 1 right,
// 2 middle), each a checked conversion of a 16-bit register.
void MouseRead(std::int16_t& x, std::int16_t& y, std::int16_t& buttons);

}  // namespace demo
