// Text console of the emulated PC: an 80x25 screen of (character, attribute)
// cells in code page 437, a window, a cursor, and the keyboard buffer.
// Console writes are standard output: every WriteText/WriteLine is checked.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/host.h"

namespace platform {

// Colours the programs use, by their attribute numbers.
enum Colour : std::uint8_t {
  kBlack = 0,
  kBlue = 1,
  kGreen = 2,
  kCyan = 3,
  kRed = 4,
  kMagenta = 5,
  kBrown = 6,
  kLightGrey = 7,
  kYellow = 14,
  kWhite = 15,
};

// The attribute given to every character written or cleared:
// bits 0-3 foreground, 4-6 background, 7 blink.
std::uint8_t TextAttr();
void SetTextAttr(std::uint8_t attr);

void SetForeground(std::uint8_t colour);
void SetBackground(std::uint8_t colour);

// 1-based screen coordinates; ignored unless 1 <= x1 <= x2 <= 80 and
// 1 <= y1 <= y2 <= 25. Puts the cursor at the window's (1,1).
void SetWindow(int x1, int y1, int x2, int y2);
// Window-relative, 1-based; ignored when the cell lies outside the window.
void GoToCell(int column, int row);
// Window-relative cursor position, 1-based.
int CursorColumn();
int CursorRow();

void ClearWindow();
void ClearToLineEnd();

// Code page 437 bytes at the cursor in TextAttr, wrapping at the window's
// right edge and scrolling at its bottom.
void WriteText(std::string_view text);
// WriteText, then column 1 of the next row.
void WriteLine(std::string_view text = {});

bool KeyWaiting();
// Next character, waiting if needed; a key without a character reads as 0,
// then its scan code.
std::uint8_t ReadKeyChar();

// The host has said that its keyboard reports releases (a terminal with
// the keyboard protocol): from then on key reports arrive.
bool KeyReleasesReported();
// The oldest key report not yet read; nullopt for none. Reports beyond the
// queue's room are dropped, the newest first, as keys are.
std::optional<KeyReport> ReadKeyReport();

}  // namespace platform
