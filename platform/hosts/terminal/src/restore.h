// The bytes that take a terminal over and give it back. Pure, so the
// restore sequence can be built ahead and written from a signal handler.
#pragma once

#include <string>
#include <string_view>

namespace platform::terminal {

// Mouse button-event tracking in SGR form, and focus reports.
inline constexpr std::string_view kTakeOverModes = "\x1b[?1002h\x1b[?1006h\x1b[?1004h";

// Cancels a control sequence a frame may have left half-written.
inline constexpr std::string_view kCancelSequence = "\x18";

// Mouse reporting off first (any-motion, button-event, SGR form), focus
// reports off, synchronized output ended, attributes reset, cursor shown and
// put at 1-based (row, column): where the shell's prompt is to come.
std::string RestoreSequence(int row, int column);

}  // namespace platform::terminal
