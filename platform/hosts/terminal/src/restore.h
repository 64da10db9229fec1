// The bytes that take a terminal over and give it back. Pure, so the
// restore sequence can be built ahead and written from a signal handler.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host.h"

namespace platform::terminal {

// Every mode the host changes on the terminal, named once with its undo.
enum class Mode : std::uint8_t {
  // The keyboard protocol's flags pushed: event types (press, repeat,
  // release), alternate keys (the base-layout key), and every key as an
  // escape code (so letters report their releases too). Pushed once the
  // terminal says it has the protocol.
  kKeyboardFlags,
  // Every pointer move reported: while the mouse driver shows its cursor.
  kAnyMotionTracking,
  // Presses, releases and drags reported, in SGR form, and focus changes:
  // from the take-over on.
  kButtonEventTracking,
  kSgrMouse,
  kFocusReports,
  // Around each frame, so the terminal shows it whole.
  kSynchronizedOutput,
  // While the program's cursor shape hides it.
  kCursorHidden,
};

struct ModeBytes {
  Mode mode;
  std::string_view set, undo;
  bool set_at_take_over;
  // Kept on a stack by the terminal: undone only where set, or the undo
  // would take what the shell had set.
  bool stacked;
  // Undone after the restore's last drawing, so the cursor is not seen
  // moving through it.
  bool undone_last;
};

// In the order the restore undoes them.
inline constexpr std::array<ModeBytes, 7> kModes = {{
    {Mode::kKeyboardFlags, "\x1b[>15u", "\x1b[<u", false, true, false},
    {Mode::kAnyMotionTracking, "\x1b[?1003h", "\x1b[?1003l", false, false, false},
    {Mode::kButtonEventTracking, "\x1b[?1002h", "\x1b[?1002l", true, false, false},
    {Mode::kSgrMouse, "\x1b[?1006h", "\x1b[?1006l", true, false, false},
    {Mode::kFocusReports, "\x1b[?1004h", "\x1b[?1004l", true, false, false},
    {Mode::kSynchronizedOutput, "\x1b[?2026h", "\x1b[?2026l", false, false, false},
    {Mode::kCursorHidden, "\x1b[?25l", "\x1b[?25h", false, false, true},
}};

constexpr const ModeBytes& BytesOf(Mode mode) { return kModes[static_cast<std::size_t>(mode)]; }
constexpr std::string_view SetBytes(Mode mode) { return BytesOf(mode).set; }
constexpr std::string_view UndoBytes(Mode mode) { return BytesOf(mode).undo; }

namespace detail {

constexpr bool ModesInOrder() {
  for (std::size_t i = 0; i < kModes.size(); ++i)
    if (static_cast<std::size_t>(kModes[i].mode) != i) return false;
  return true;
}
static_assert(ModesInOrder(), "kModes is indexed by Mode");

constexpr std::size_t TakeOverLength() {
  std::size_t length = 0;
  for (const ModeBytes& m : kModes) length += m.set_at_take_over ? m.set.size() : 0;
  return length;
}

// The set bytes of the modes set at the take-over, joined at compile time.
inline constexpr auto kTakeOverBytes = [] {
  std::array<char, TakeOverLength()> bytes{};
  std::size_t at = 0;
  for (const ModeBytes& m : kModes)
    if (m.set_at_take_over)
      for (const char c : m.set) bytes[at++] = c;
  return bytes;
}();

}  // namespace detail

// Every mode set at the take-over, in one write.
inline constexpr std::string_view kTakeOverModes{detail::kTakeOverBytes.data(),
                                                 detail::kTakeOverBytes.size()};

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

// Whether the terminal has the keyboard protocol: the query of its flags,
// then the device attributes, which every terminal answers: the flags'
// reply before them means the terminal has it.
inline constexpr std::string_view kKeyboardProtocolQuery = "\x1b[?u\x1b[c";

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
