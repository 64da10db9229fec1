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
  std::string out;
  const auto undo = [&out, &screen](bool last) {
    for (const ModeBytes& m : kModes) {
      // The keyboard flags are the only stacked mode.
      if (m.undone_last == last && (!m.stacked || screen.pop_keyboard_flags)) out += m.undo;
    }
  };
  undo(false);
  out += screen.mouse_cursor_removal;
  out += "\x1b[0m";
  // Erased in the default colours: on a light terminal no black block stays.
  if (screen.first_blank_row > 0) out += "\x1b[" + std::to_string(screen.first_blank_row) + ";1H\x1b[J";
  undo(true);
  out += "\x1b[" + std::to_string(screen.row) + ';' + std::to_string(screen.column) + 'H';
  if (screen.column != 1) out += "\r\n";
  return out;
}

}  // namespace platform::terminal
