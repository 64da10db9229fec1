// Shadow-copy rendering of the 80x25 screen.
#include "renderer.h"

#include <vector>

#include "cp437.h"
#include "restore.h"

namespace platform::terminal {
namespace {

constexpr std::string_view kSyncBegin = SetBytes(Mode::kSynchronizedOutput);
constexpr std::string_view kSyncEnd = UndoBytes(Mode::kSynchronizedOutput);
// The pen is reset before the erase because many terminals fill erased cells with the current
// background. Erasing does not move the cursor, so it stays at the top left where the middle
// sequence put it, and Frame relies on that.
constexpr std::string_view kClear = "\x1b[0m\x1b[H\x1b[2J";

std::string Csi(int n, char final_byte) { return "\x1b[" + std::to_string(n) + final_byte; }

// Takes 0-based cells and sends 1-based ones, leaving out parameters that default to 1: (0, 0)
// gives "\x1b[H", (4, 0) gives "\x1b[5H" and (4, 9) gives "\x1b[5;10H".
std::string Position(int row, int column) {
  if (column == 0) return row == 0 ? "\x1b[H" : Csi(row + 1, 'H');
  return "\x1b[" + std::to_string(row + 1) + ';' + std::to_string(column + 1) + 'H';
}

// Splits `text` into lines of at most `width` characters at blanks.
std::vector<std::string> Wrap(const std::string& text, int width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t i = 0;
  // At least 1, or the loop that cuts long words would remove nothing and never end.
  const auto w = static_cast<std::size_t>(width < 1 ? 1 : width);
  while (i < text.size()) {
    std::size_t end = text.find(' ', i);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(i, end - i);
    i = end + 1;
    while (word.size() > w) {  // a word longer than the line
      if (!line.empty()) lines.push_back(std::move(line)), line.clear();
      lines.push_back(word.substr(0, w));
      word.erase(0, w);
    }
    // The extra 1 is the joining blank: at width 10, "This" and "program" need 4 + 1 + 7 = 12, so
    // "program" starts a new line.
    if (!line.empty() && line.size() + 1 + word.size() > w) lines.push_back(std::move(line)), line.clear();
    if (!line.empty()) line += ' ';
    line += word;
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

}  // namespace

ScreenRenderer::ScreenRenderer(RenderStyle style) : style_(style) {}

// Sends nothing itself: the next Frame clears and repaints every cell. With modes_reset the
// terminal is taken to be back at its defaults (cursor shown, no motion tracking), so that Frame
// sends again whichever modes differ from them.
void ScreenRenderer::Invalidate(bool modes_reset) {
  shadow_valid_ = false;
  if (modes_reset) {
    any_motion_ = false;
    cursor_shown_ = true;
  }
}

void ScreenRenderer::SetPen(std::uint8_t attr, std::string& out) {
  if (pen_known_ && pen_ == attr) return;
  const int fg = attr & 15, bg = (attr >> 4) & 7;
  const bool blink = (attr & 0x80) != 0;
  std::string params;
  auto add = [&params](const std::string& p) {
    if (!params.empty()) params += ';';
    params += p;
  };
  if (!pen_known_) {
    add(FullPen(attr));
  } else {
    // The attributes differ here, so at least one of the three parts is added. That matters
    // because an empty parameter list would reset the whole pen.
    if (blink != ((pen_ & 0x80) != 0)) add(blink ? "5" : "25");
    if (fg != (pen_ & 15)) add(ForegroundSgr(fg, style_.depth));
    if (bg != ((pen_ >> 4) & 7)) add(BackgroundSgr(bg, style_.depth));
  }
  out += "\x1b[";
  out += params;
  out += 'm';
  pen_known_ = true;
  pen_ = attr;
}

std::string ScreenRenderer::FullPen(std::uint8_t attr) const {
  // "0" first: nothing else of the terminal's pen may remain.
  std::string params = (attr & 0x80) != 0 ? "0;5;" : "0;";
  params += ForegroundSgr(attr & 15, style_.depth);
  params += ';';
  params += BackgroundSgr((attr >> 4) & 7, style_.depth);
  return params;
}

// Restores the cell from before the pointer was drawn, with a full pen so that the terminal's
// current one does not matter. The tracked position, pen and shadow do not learn of it, so call
// Invalidate before drawing another Frame.
std::string ScreenRenderer::MouseCursorRemoval() const {
  if (mouse_cursor_row_ < 0) return {};
  const Cell& cell = under_mouse_cursor_;
  return Position(mouse_cursor_row_, mouse_cursor_column_) + "\x1b[" + FullPen(cell.attr) + "m" +
         std::string(Cp437Glyph(cell.character, style_.utf8));
}

void ScreenRenderer::Put(const Cell& cell, std::string& out) {
  SetPen(cell.attr, out);
  out += Cp437Glyph(cell.character, style_.utf8);
  // After the last column the cursor waits at the edge (or wraps): unknown.
  if (++column_ >= ScreenCells::kColumns) row_ = column_ = -1;
}

// Picks the shortest of an absolute jump, a step forward and retyping the cells between. From
// column 10 to 12 in row 4 these take 7 bytes ("\x1b[5;13H"), 4 bytes ("\x1b[2C") and, for ASCII
// cells in the current pen, 2 bytes.
void ScreenRenderer::MoveTo(int row, int column, const ScreenCells& target, std::string& out) {
  if (row_ == row && column_ == column) return;
  std::string jump = Position(row, column);
  if (row_ == row && column_ >= 0 && column_ < column) {
    const int gap = column - column_;
    std::string forward = gap == 1 ? std::string("\x1b[C") : Csi(gap, 'C');
    if (forward.size() < jump.size()) jump = std::move(forward);
    // Rewriting unchanged cells in the current pen can be shorter still.
    std::string again;
    bool same_pen = pen_known_;
    // Retyping is harmless because the cells passed over already show what target holds: Frame
    // works left to right and has skipped them as unchanged.
    for (int c = column_; c < column && same_pen; ++c) {
      const Cell& cell = target.At(c, row);
      same_pen = cell.attr == pen_;
      again += Cp437Glyph(cell.character, style_.utf8);
    }
    if (same_pen && again.size() <= jump.size()) jump = std::move(again);
  }
  out += jump;
  row_ = row;
  column_ = column;
}

std::string ScreenRenderer::Frame(const Display& display) {
  if (display.cells == nullptr) return {};
  // A copy, so the pointer can be drawn into it without touching the caller's cells. The shadow
  // later keeps the pointer too, so when it moves, the old and new places differ like other
  // changed cells.
  ScreenCells target = *display.cells;
  // The driver's cursor, once the pointer's place is known: before that it
  // would stand at the reset position, where no pointer is.
  mouse_cursor_row_ = mouse_cursor_column_ = -1;
  if (display.mouse_cursor_visible && display.mouse_position_known &&
      ScreenCells::Contains(display.mouse_column, display.mouse_row)) {
    mouse_cursor_row_ = display.mouse_row;
    mouse_cursor_column_ = display.mouse_column;
    Cell& c = target.At(mouse_cursor_column_, mouse_cursor_row_);
    under_mouse_cursor_ = c;
    c.attr = MouseCursorAttr(c.attr);
  }

  std::string out;
  const bool full = !shadow_valid_;
  if (full) {
    out += kClear;
    pen_known_ = false;
    row_ = column_ = 0;
    notice_lines_ = 0;
  }
  for (int row = 0; row < ScreenCells::kRows; ++row) {
    for (int column = 0; column < ScreenCells::kColumns; ++column) {
      const Cell& cell = target.At(column, row);
      if (!full && cell == shadow_.At(column, row)) continue;
      MoveTo(row, column, target, out);
      Put(cell, out);
    }
  }
  shadow_ = target;
  shadow_valid_ = true;

  if (display.cursor_visible) {
    // The cursor is moved before it is shown, so it does not appear at the last cell drawn.
    MoveTo(display.cursor_row, display.cursor_column, target, out);
    if (!cursor_shown_) out += UndoBytes(Mode::kCursorHidden);
  } else if (cursor_shown_) {
    out += SetBytes(Mode::kCursorHidden);
  }
  cursor_shown_ = display.cursor_visible;
  if (display.mouse_cursor_visible != any_motion_) {
    any_motion_ = display.mouse_cursor_visible;
    out += any_motion_ ? SetBytes(Mode::kAnyMotionTracking) : UndoBytes(Mode::kAnyMotionTracking);
  }
  if (out.empty()) return out;
  return std::string(kSyncBegin) + out + std::string(kSyncEnd);
}

std::string ScreenRenderer::TooSmallNotice(int columns, int rows) {
  Invalidate();
  mouse_cursor_row_ = mouse_cursor_column_ = -1;
  const std::string text = "This program needs a terminal of at least 80 columns and 25 rows. This one has " +
                           std::to_string(columns) + " columns and " + std::to_string(rows) +
                           " rows: please make it larger.";
  const std::vector<std::string> lines = Wrap(text, columns);
  std::string out(kSyncBegin);
  out += kClear;
  int row = 0;
  for (const std::string& line : lines) {
    // Lines that do not fit are dropped, since a position past the bottom would land on the last
    // row and overwrite it.
    if (row >= rows) break;
    out += Position(row, 0);
    out += line;
    ++row;
  }
  notice_lines_ = row;
  // The cursor waits below the notice, shown.
  out += Position(row < rows ? row : rows - 1, 0);
  out += UndoBytes(Mode::kCursorHidden);
  out += kSyncEnd;
  pen_known_ = false;
  row_ = column_ = -1;
  cursor_shown_ = true;
  return out;
}

}  // namespace platform::terminal
