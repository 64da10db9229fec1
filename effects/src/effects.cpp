// Screen effects: the cursor shape through the video BIOS, and title lines
// sliding in from the right edge one column per frame.
#include "effects/effects.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "platform/console.h"
#include "platform/interrupts.h"
#include "platform/runtime.h"
#include "platform/speaker.h"

namespace effects {
namespace {

constexpr std::uint8_t kVideoBios = 0x10;
constexpr std::uint16_t kSetCursorShape = 0x0100;  // AH = 1
// Start line above end line: the adapter draws no cursor at all.
constexpr std::uint16_t kHiddenShape = 0x2120;
constexpr std::uint16_t kUnderlineShape = 0x0607;

constexpr int kRightColumn = platform::kScreenColumns;

// One frame with the text's first character at `column`. Part of the text
// past column 80 is not written; a blank behind the text erases the last
// character the previous frame (one column to the right) left there.
void Frame(const platform::ShortText& text, int column, std::uint8_t row, std::uint16_t step_ms) {
  const int length = static_cast<int>(text.size());
  platform::GoToCell(column, row);
  platform::WriteText(text.Prefix(static_cast<std::size_t>(std::min(kRightColumn + 1 - column, length))));
  if (column <= kRightColumn - length) platform::WriteText(" ");
  platform::WaitMs(step_ms);
}

// Frames at 80, 79, ... down to `last_column`. The column counter is a byte:
// a last column of 0 or below takes the frame at 0 and then fails on the
// step below it with a range error.
void SlideIn(const platform::ShortText& text, int last_column, std::uint8_t row, std::uint16_t step_ms) {
  std::uint8_t column = kRightColumn;
  do {
    Frame(text, column, row, step_ms);
    column = platform::Narrow<std::uint8_t>(column - 1);
  } while (column >= last_column);
}

}  // namespace

void CursorSwitch(std::uint8_t mode) {
  platform::Registers regs;
  switch (mode) {
    case 0:
      regs.cx = kHiddenShape;
      break;
    case 1:
      regs.cx = kUnderlineShape;
      break;
    default:
      return;
  }
  regs.ax = kSetCursorShape;
  platform::Intr(kVideoBios, regs);
}

void SlideInLeft(platform::ShortText text, std::uint8_t row, std::uint16_t step_ms) {
  CursorSwitch(0);
  SlideIn(text, 1, row, step_ms);
  CursorSwitch(1);
}

void SlideInCentre(platform::ShortText text, std::uint8_t row, std::uint16_t step_ms) {
  // Computed as a real and truncated toward zero: 79 characters give 0, longer
  // texts a negative column, which the byte counter cannot reach.
  const double centre = (kRightColumn - static_cast<double>(text.size())) / 2;
  const int target = static_cast<int>(std::trunc(centre));
  CursorSwitch(0);
  SlideIn(text, target, row, step_ms);
  CursorSwitch(1);
}

void SlideThrough(platform::ShortText text, std::uint8_t row, std::uint16_t step_ms) {
  CursorSwitch(0);
  SlideIn(text, 1, row, step_ms);
  // Off the left edge: one character less per step, as many steps as the
  // text is long, starting from what the last frame showed.
  const std::size_t steps = text.size();
  platform::ShortText shown(text.Prefix(kRightColumn));
  for (std::size_t i = 0; i < steps; ++i) {
    shown.DropFirst();
    platform::GoToCell(1, row);
    platform::WriteText(shown);
    platform::ClearToLineEnd();
    platform::WaitMs(step_ms);
  }
  CursorSwitch(1);
}

}  // namespace effects
