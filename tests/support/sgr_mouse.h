// Mouse reports in SGR form, as a terminal sends them: ESC [ < code ; column
// ; row, then M for a press or a move and m for a release. code: the button
// (0 left, 1 middle, 2 right), plus 32 for a move, 64 for the wheel; the
// cell 1-based.
#pragma once

#include <string>

namespace tonekit_test {

inline std::string SgrMouse(int code, int column, int row, bool release = false) {
  return "\x1b[<" + std::to_string(code) + ';' + std::to_string(column) + ';' + std::to_string(row) +
         (release ? 'm' : 'M');
}

// The left button pressed and let go at a cell.
inline std::string SgrClick(int column, int row) {
  return SgrMouse(0, column, row) + SgrMouse(0, column, row, true);
}

}  // namespace tonekit_test
