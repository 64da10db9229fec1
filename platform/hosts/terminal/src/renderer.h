// The emulated screen drawn in a terminal. Pure: it keeps a shadow copy of
// what the terminal shows and turns each new display into the bytes that
// change only what differs (cells, cursor, mouse tracking), one string per
// flush, wrapped in synchronized output.
#pragma once

#include <cstdint>
#include <string>

#include "colour.h"
#include "platform/host.h"

namespace platform::terminal {

struct RenderStyle {
  ColourDepth depth = ColourDepth::kAnsi16;
  bool utf8 = true;
};

class ScreenRenderer {
 public:
  explicit ScreenRenderer(RenderStyle style);

  // The bytes that bring the terminal to `display`; empty when it already
  // shows it. The first frame (and the first after Invalidate) clears the
  // terminal and draws every cell.
  std::string Frame(const Display& display);

  // The terminal no longer shows the shadow copy (resized, or showing the
  // notice): the next frame draws everything. `modes_reset`: the terminal
  // also forgot its modes (after a stop), so tracking is set again too.
  void Invalidate(bool modes_reset = false);

  // In place of the screen on a terminal smaller than 80x25: what size is
  // needed, fitted into `columns` x `rows`. Invalidates the screen.
  std::string TooSmallNotice(int columns, int rows);
  // Lines the notice took (0 while the screen is shown).
  int NoticeLines() const { return notice_lines_; }

  // Draws at another colour depth from the next frame on, all of it.
  void SetDepth(ColourDepth depth) {
    style_.depth = depth;
    Invalidate();
  }
  ColourDepth Depth() const { return style_.depth; }

  // Whether the terminal reports every pointer move (1003): on while the
  // mouse driver shows its cursor.
  bool AnyMotionTracking() const { return any_motion_; }

  // The bytes that put back the cell the mouse driver's cursor covers, from
  // any state of the terminal (it is the driver's overlay, not the
  // program's screen); empty when none is drawn. The cursor is then at an
  // unknown place and the pen is the cell's.
  std::string MouseCursorRemoval() const;

  // The cell the mouse driver's text cursor shows: the screen cell with its
  // colours inverted, as a DOS driver's default masks do (blink and
  // intensity cleared, then foreground and background flipped).
  static std::uint8_t MouseCursorAttr(std::uint8_t attr) {
    return static_cast<std::uint8_t>((attr & 0x77) ^ 0x77);
  }

 private:
  void MoveTo(int row, int column, const ScreenCells& target, std::string& out);
  void SetPen(std::uint8_t attr, std::string& out);
  // The SGR parameters of `attr` from the terminal's default pen.
  std::string FullPen(std::uint8_t attr) const;
  void Put(const Cell& cell, std::string& out);

  RenderStyle style_;
  ScreenCells shadow_{};
  bool shadow_valid_ = false;
  bool pen_known_ = false;
  std::uint8_t pen_ = 0;
  int row_ = -1, column_ = -1;  // the terminal's cursor; -1 when unknown
  bool cursor_shown_ = true;
  bool any_motion_ = false;
  // Where the driver's cursor is drawn, -1 nowhere, and the program's cell there.
  int mouse_cursor_row_ = -1, mouse_cursor_column_ = -1;
  Cell under_mouse_cursor_;
  int notice_lines_ = 0;
};

}  // namespace platform::terminal
