// The bytes that take a terminal over and give it back. Pure, so the
// restore sequence can be built ahead and written from a signal handler.
#pragma once

#include <string>
#include <string_view>

#include "platform/host.h"

namespace platform::terminal {

// Mouse button-event tracking in SGR form, and focus reports.
inline constexpr std::string_view kTakeOverModes = "\x1b[?1002h\x1b[?1006h\x1b[?1004h";

// Cancels a control sequence a frame may have left half-written.
inline constexpr std::string_view kCancelSequence = "\x18";

// What the screen is to look like when the terminal is given back.
struct ExitScreen {
  // The text cursor, 1-based: where the shell's prompt is to come.
  int row = 1, column = 1;
  // Puts back the cell under the mouse driver's cursor ("" if none drawn).
  std::string mouse_cursor_removal;
  // The first of the blank rows below the last row that holds anything,
  // 1-based; 0 when there are none.
  int first_blank_row = 0;
  // The keyboard protocol's flags were pushed: they are popped.
  bool pop_keyboard_flags = false;
};

// The keyboard protocol's flags pushed: event types (press, repeat,
// release), alternate keys (the base-layout key), and every key as an
// escape code (so letters report their releases too). Asked for with the
// query of the flags, then the device attributes, which every terminal
// answers: the flags' reply before them means the terminal has it.
inline constexpr std::string_view kKeyboardProtocolQuery = "\x1b[?u\x1b[c";
inline constexpr std::string_view kKeyboardProtocolPush = "\x1b[>15u";
inline constexpr std::string_view kKeyboardProtocolPop = "\x1b[<u";

// 1-based first row of the blank rows at the bottom of the screen (a row
// of blanks on black is blank; the program's content keeps its colours),
// 0 when the last row holds something.
int FirstTrailingBlankRow(const ScreenCells& cells);

// The keyboard protocol's flags popped first, where pushed; mouse
// reporting off (any-motion, button-event, SGR form), focus reports off,
// synchronized output ended, the mouse driver's cursor removed, attributes
// reset, the blank rows at the bottom given back to the terminal's default
// colours, the cursor shown and put where the prompt is to come: at the
// text cursor, or at column 1 of the next row when the text cursor is not
// in column 1, as a shell begins its prompt on a line of its own.
std::string RestoreSequence(const ExitScreen& screen);

}  // namespace platform::terminal
