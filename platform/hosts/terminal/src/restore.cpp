// Restore sequence of the terminal.
#include "restore.h"

namespace platform::terminal {

std::string RestoreSequence(int row, int column) {
  std::string out = "\x1b[?1003l\x1b[?1002l\x1b[?1006l\x1b[?1004l\x1b[?2026l\x1b[0m\x1b[?25h";
  out += "\x1b[" + std::to_string(row) + ';' + std::to_string(column) + 'H';
  return out;
}

}  // namespace platform::terminal
