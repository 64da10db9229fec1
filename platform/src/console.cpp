// The console: screen cells, window, cursor, writes, and the keyboard buffer.
#include "platform/console.h"

#include <algorithm>

#include "pc_lock.h"
#include "pc_state.h"
#include "platform/runtime.h"

namespace platform {
namespace {

using detail::Pc;

// Keeps the text screen, cursor and key queues in the shared PC state, with 0-based positions
// inside and 1-based ones in the public calls. Those calls take PcLock first; the helpers take
// none and rely on their caller's. A write passes CheckBreak, then Output, which draws the cells,
// marks the screen dirty and sends the same text to the host. Key reads call PollInput before they
// look at the queues.
int WindowWidth() { return Pc().win_x2 - Pc().win_x1 + 1; }
int WindowHeight() { return Pc().win_y2 - Pc().win_y1 + 1; }

Cell& CellAt(int x, int y) { return Pc().cells.At(x, y); }

void BlankRow(int y) {
  auto& pc = Pc();
  for (int x = pc.win_x1; x <= pc.win_x2; ++x) CellAt(x, y) = Cell{' ', pc.text_attr};
}

// Moves the cursor to column 1 of the next row, scrolling the window up one
// row when it stands on the bottom row.
void NewLine() {
  auto& pc = Pc();
  pc.cursor_x = pc.win_x1;
  if (pc.cursor_y < pc.win_y2) {
    ++pc.cursor_y;
    return;
  }
  // Runs from the top down, so each row is copied before it is overwritten.
  for (int y = pc.win_y1; y < pc.win_y2; ++y)
    for (int x = pc.win_x1; x <= pc.win_x2; ++x) CellAt(x, y) = CellAt(x, y + 1);
  BlankRow(pc.win_y2);
}

void PutCharacters(std::string_view text) {
  auto& pc = Pc();
  for (char c : text) {
    CellAt(pc.cursor_x, pc.cursor_y) = Cell{static_cast<std::uint8_t>(c), pc.text_attr};
    // Wraps as soon as the last column is filled, not at the next character: 80 characters written
    // from column 1 of row 1 in a full-width window leave the cursor on row 2, and a WriteLine
    // then moves it on to row 3.
    if (++pc.cursor_x > pc.win_x2) NewLine();
  }
  pc.dirty = true;
}

// False when the text could not be written (a report's failure is not
// checked again: it goes to standard error instead).
bool Output(std::string_view text, bool line_end) {
  auto& pc = Pc();
  PutCharacters(text);
  if (line_end) {
    NewLine();
    pc.dirty = true;
  }
  if (pc.host == nullptr) return true;
  const bool written = pc.host->ConsoleOutput(text);
  const bool ok = written && (!line_end || pc.host->ConsoleOutput("\r\n"));
  // While a report is being written, a failure must not start another report from inside it.
  if (!ok && !pc.reporting) RunError(kDiskWriteError);
  // Tells of the text alone: if just the line end failed during a report, WriteRaw does not repeat
  // the line on standard error.
  return written;
}

}  // namespace

namespace detail {

bool WriteRaw(const char* text, std::size_t length) {
  auto& pc = Pc();
  // Saved and put back, so a call made while a report is already under way does not end that state
  // early.
  const bool was_reporting = pc.reporting;
  pc.reporting = true;
  const bool written = Output(std::string_view(text, length), true);
  if (!written && pc.host != nullptr) pc.host->ErrorOutput(std::string_view(text, length));
  pc.reporting = was_reporting;
  return written;
}

void CheckBreak() {
  auto& pc = Pc();
  if (pc.reporting || pc.host == nullptr || !pc.host->BreakRequested()) return;
  // The BIOS empties the keyboard buffer on Ctrl-Break.
  pc.key_count = 0;
  pc.have_pending_scan = false;
  WriteRaw("^C", 2);
  Halt(kBreakExitCode);
}

}  // namespace detail

std::uint8_t TextAttr() {
  const detail::PcLock lock;
  return Pc().text_attr;
}
void SetTextAttr(std::uint8_t attr) {
  const detail::PcLock lock;
  Pc().text_attr = attr;
}

void SetForeground(std::uint8_t colour) {
  const detail::PcLock lock;
  // A colour above 15 asks for blink: keep its low nibble and set bit 7.
  if ((colour & 0xF0) != 0) colour = static_cast<std::uint8_t>((colour & 0x0F) | 0x80);
  // Keeps the background and drops the old blink bit: from 0x97, colour 4 gives 0x14 and colour
  // 0x1E gives 0x9E.
  Pc().text_attr = static_cast<std::uint8_t>((Pc().text_attr & 0x70) | colour);
}

void SetBackground(std::uint8_t colour) {
  const detail::PcLock lock;
  // Keeps the foreground and blink; the colour is cut to three bits, so 9 sets background 1.
  Pc().text_attr = static_cast<std::uint8_t>((Pc().text_attr & 0x8F) | ((colour & 7) << 4));
}

void SetWindow(int x1, int y1, int x2, int y2) {
  const detail::PcLock lock;
  if (!(1 <= x1 && x1 <= x2 && x2 <= kScreenColumns && 1 <= y1 && y1 <= y2 && y2 <= kScreenRows)) return;
  auto& pc = Pc();
  pc.win_x1 = x1 - 1;
  pc.win_y1 = y1 - 1;
  pc.win_x2 = x2 - 1;
  pc.win_y2 = y2 - 1;
  pc.cursor_x = pc.win_x1;
  pc.cursor_y = pc.win_y1;
  pc.dirty = true;
}

void GoToCell(int column, int row) {
  const detail::PcLock lock;
  if (column < 1 || row < 1 || column > WindowWidth() || row > WindowHeight()) return;
  auto& pc = Pc();
  pc.cursor_x = pc.win_x1 + column - 1;
  pc.cursor_y = pc.win_y1 + row - 1;
  pc.dirty = true;
}

int CursorColumn() {
  const detail::PcLock lock;
  return Pc().cursor_x - Pc().win_x1 + 1;
}
int CursorRow() {
  const detail::PcLock lock;
  return Pc().cursor_y - Pc().win_y1 + 1;
}

void ClearWindow() {
  const detail::PcLock lock;
  auto& pc = Pc();
  for (int y = pc.win_y1; y <= pc.win_y2; ++y) BlankRow(y);
  pc.cursor_x = pc.win_x1;
  pc.cursor_y = pc.win_y1;
  pc.dirty = true;
}

void ClearToLineEnd() {
  const detail::PcLock lock;
  auto& pc = Pc();
  for (int x = pc.cursor_x; x <= pc.win_x2; ++x) CellAt(x, pc.cursor_y) = Cell{' ', pc.text_attr};
  pc.dirty = true;
}

void WriteText(std::string_view text) {
  const detail::PcLock lock;
  detail::CheckBreak();
  Output(text, false);
}

void WriteLine(std::string_view text) {
  const detail::PcLock lock;
  detail::CheckBreak();
  Output(text, true);
}

bool KeyWaiting() {
  const detail::PcLock lock;
  detail::PollInput();
  auto& pc = Pc();
  // A requested break counts as a waiting key, so a program that polls here goes on to
  // ReadKeyChar, where CheckBreak ends it.
  return pc.have_pending_scan || pc.key_count > 0 || (pc.host != nullptr && pc.host->BreakRequested());
}

bool KeyReleasesReported() {
  const detail::PcLock lock;
  detail::PollInput();
  return Pc().key_releases_reported;
}

std::optional<KeyReport> ReadKeyReport() {
  const detail::PcLock lock;
  detail::PollInput();
  auto& pc = Pc();
  if (pc.report_count == 0) return std::nullopt;
  const KeyReport report = pc.reports[pc.report_head];
  // The reports form a ring: the head wraps to 0 after the last slot, and report_count tells a
  // full ring from an empty one.
  pc.report_head = (pc.report_head + 1) % pc.reports.size();
  --pc.report_count;
  return report;
}

std::uint8_t ReadKeyChar() {
  const detail::PcLock lock;
  auto& pc = Pc();
  for (;;) {
    detail::PollInput();
    // Comes before the queue is read, so a break wins over keys typed earlier.
    detail::CheckBreak();
    // The second half of a key goes out before the next key, or the two would be mixed up.
    if (pc.have_pending_scan) {
      pc.have_pending_scan = false;
      return pc.pending_scan;
    }
    if (pc.key_count > 0) {
      // The low byte is the character and the high byte the scan code: 0x4800 returns 0 now and
      // 0x48 on the next call.
      const std::uint16_t word = pc.keys[pc.key_head];
      pc.key_head = (pc.key_head + 1) % pc.keys.size();
      --pc.key_count;
      const auto character = static_cast<std::uint8_t>(word & 0xFF);
      if (character == 0) {
        pc.pending_scan = static_cast<std::uint8_t>(word >> 8);
        pc.have_pending_scan = true;
      }
      return character;
    }
  }
}

}  // namespace platform
