// Restore sequence of the terminal.
#include "restore.h"

namespace platform::terminal {

int FirstTrailingBlankRow(const ScreenCells& cells) {
  int row = ScreenCells::kRows;
  for (; row > 0; --row) {
    bool blank = true;
    for (int column = 0; column < ScreenCells::kColumns && blank; ++column) {
      const Cell& cell = cells.At(column, row - 1);
      const bool blank_glyph = cell.character == ' ' || cell.character == 0 || cell.character == 255;
      blank = blank_glyph && (cell.attr & 0x70) == 0;
    }
    if (!blank) break;
  }
  return row == ScreenCells::kRows ? 0 : row + 1;
}

std::string RestoreSequence(const ExitScreen& screen) {
  std::string out = screen.pop_keyboard_flags ? std::string(kKeyboardProtocolPop) : std::string();
  out += "\x1b[?1003l\x1b[?1002l\x1b[?1006l\x1b[?1004l\x1b[?2026l";
  out += screen.mouse_cursor_removal;
  out += "\x1b[0m";
  // Erased in the default colours: on a light terminal no black block stays.
  if (screen.first_blank_row > 0) out += "\x1b[" + std::to_string(screen.first_blank_row) + ";1H\x1b[J";
  out += "\x1b[?25h";
  out += "\x1b[" + std::to_string(screen.row) + ';' + std::to_string(screen.column) + 'H';
  if (screen.column != 1) out += "\r\n";
  return out;
}

}  // namespace platform::terminal
