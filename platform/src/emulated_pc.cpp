// Read-only views of the emulated PC.
#include "platform/emulated_pc.h"

#include "pc_lock.h"
#include "pc_state.h"

namespace platform::pc {

using detail::Pc;

// A reference: for the thread that runs the program (and its tests).
const ScreenCells& Screen() { return Pc().cells; }

// Holds the lock over the whole loop so the row comes from one moment; CharAt takes it again for
// each cell, which the same thread may do.
std::string RowText(int row) {
  const detail::PcLock lock;
  std::string text(kScreenColumns, ' ');
  for (int x = 0; x < kScreenColumns; ++x)
    text[static_cast<std::size_t>(x)] = static_cast<char>(CharAt(x + 1, row));
  return text;
}

std::uint8_t AttrAt(int column, int row) {
  const detail::PcLock lock;
  // Neither coordinate is checked: column must be 1 to 80 and row 1 to 25, since At indexes
  // straight into the array.
  return Pc().cells.At(column - 1, row - 1).attr;
}

std::uint8_t CharAt(int column, int row) {
  const detail::PcLock lock;
  return Pc().cells.At(column - 1, row - 1).character;
}

Display CurrentDisplay() {
  const detail::PcLock lock;
  const auto& pc = Pc();
  Display d;
  // Points at the live cells, not a copy, so later writes show through it once the lock is
  // released.
  d.cells = &pc.cells;
  d.cursor_column = pc.cursor_x;
  d.cursor_row = pc.cursor_y;
  d.cursor_shape = pc.cursor_shape;
  const int start = (pc.cursor_shape >> 8) & 0xFF;
  const int end = pc.cursor_shape & 0xFF;
  // Bit 5 of the start line, or a start below the end, turns the cursor off.
  d.cursor_visible = (start & 0x20) == 0 && (start & 0x1F) <= (end & 0x1F);
  d.mouse_cursor_visible = pc.mouse.installed && pc.mouse.show_count >= 0;
  d.mouse_position_known = pc.mouse.position_reported;
  // The driver keeps virtual pixels, eight to a cell each way: its reset position 320, 96 becomes
  // cell 40, 12.
  d.mouse_column = pc.mouse.x / 8;
  d.mouse_row = pc.mouse.y / 8;
  return d;
}

std::uint16_t CursorShape() {
  const detail::PcLock lock;
  return Pc().cursor_shape;
}
bool SpeakerGateOn() {
  const detail::PcLock lock;
  return Pc().speaker_gate;
}
std::uint16_t TimerDivisor() {
  const detail::PcLock lock;
  return Pc().timer_divisor;
}
bool MouseDriverInstalled() {
  const detail::PcLock lock;
  return Pc().mouse.installed;
}
int MouseShowCount() {
  const detail::PcLock lock;
  return Pc().mouse.show_count;
}
std::size_t KeysBuffered() {
  const detail::PcLock lock;
  // A key whose scan code is still to be read counts as one, although it has left the queue.
  return Pc().key_count + (Pc().have_pending_scan ? 1 : 0);
}
std::int64_t TimelineUs() {
  const detail::PcLock lock;
  return Pc().timeline_us;
}

}  // namespace platform::pc
