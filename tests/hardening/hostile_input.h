// Garbage a terminal, a line or a confused program may send: random bytes,
// invalid UTF-8, escape sequences whole, cut off and over-long, mouse
// reports with huge numbers. None of it is Esc, Ctrl-C or a mouse press
// above the demo's bottom rows, so none of it may end the demo or start a
// song: whatever the demo does with it, it must keep running.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace hardening_test {

// At least `size` bytes, the same for the same seed. It ends by releasing
// every mouse button (so the demo's loop shows the mouse cursor again).
std::string HostileInput(std::size_t size, std::uint32_t seed);

}  // namespace hardening_test
