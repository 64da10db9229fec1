// The console: attribute bits, the window, wrapping and scrolling.
#include "platform/console.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/emulated_pc.h"
#include "platform/runtime.h"
#include "platform/virtual_host.h"

namespace {

using namespace platform;

// Runs `body` as a program on a fresh virtual host.
template <class F>
int RunOnVirtualHost(F body) {
  VirtualHost host;
  return RunProgram(host, body);
}

// For a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so substr gives an empty
// string instead of throwing.
std::string Trimmed(int row) {
  std::string text = pc::RowText(row);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

TEST(ConsoleAttr, ForegroundAndBackgroundBits) {
  struct Case {
    std::uint8_t start;
    bool foreground;
    std::uint8_t colour;
    std::uint8_t expected;
  };
  // With 0x1E the low nibble E becomes the foreground and the bits above it switch on bit 7: 0x80
  // | 0x0E = 0x8E. With background 9, 9 & 7 = 1 lands in bits 4 to 6, while bit 7 and the
  // foreground F of 0x8F stay: 0x9F.
  const Case cases[] = {
      {0x07, true, 15, 0x0F},                            // plain foreground
      {0x47, true, 1, 0x41},                             // keeps the background
      {0x87, true, 2, 0x02},                             // a plain colour clears blink
      {0x07, true, 0x1E, 0x8E},                          // above 15: low nibble plus blink
      {0x07, true, 0xF4, 0x84}, {0x1F, false, 4, 0x4F},  // background keeps foreground
      {0x8F, false, 9, 0x9F},                            // only 3 bits of background, blink kept
      {0x70, false, 0, 0x00},
  };
  for (const auto& c : cases) {
    RunOnVirtualHost([&] {
      SetTextAttr(c.start);
      if (c.foreground) {
        SetForeground(c.colour);
      } else {
        SetBackground(c.colour);
      }
      // The int casts make the stream print numbers; a std::uint8_t would come out as a character.
      EXPECT_EQ(TextAttr(), c.expected) << int{c.start} << " " << c.foreground << " " << int{c.colour};
    });
  }
}

TEST(ConsoleWindow, InvalidWindowsAndCellsAreIgnored) {
  RunOnVirtualHost([] {
    SetWindow(10, 5, 20, 8);
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(CursorRow(), 1);
    GoToCell(3, 2);
    // Each set breaks one bound. An accepted window would send the cursor home to (1, 1), so a
    // column still at 3 shows that the call changed nothing.
    for (auto [x1, y1, x2, y2] :
         {std::array{0, 1, 80, 25}, {1, 1, 81, 25}, {5, 1, 4, 25}, {1, 6, 80, 5}, {1, 0, 80, 25}}) {
      SetWindow(x1, y1, x2, y2);
      EXPECT_EQ(CursorColumn(), 3) << x1 << y1 << x2 << y2;
    }
    // The limits are those of the 11 by 4 window, not of the screen: column 12 and row 5 are one
    // past its edges.
    for (auto [c, r] : {std::array{0, 1}, {1, 0}, {12, 1}, {1, 5}}) {
      GoToCell(c, r);
      EXPECT_EQ(CursorColumn(), 3);
      EXPECT_EQ(CursorRow(), 2);
    }
    GoToCell(11, 4);  // the window's last cell: writing it scrolls the window
    WriteText("Z");
    // Cell (11, 4) is screen column 10 + 11 - 1 = 20 and row 5 + 4 - 1 = 8; the scroll has lifted
    // the letter to row 7.
    EXPECT_EQ(pc::CharAt(20, 7), 'Z');
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(CursorRow(), 4);
  });
}

TEST(ConsoleWrite, WritingTheLastColumnWrapsAtOnce) {
  RunOnVirtualHost([] {
    GoToCell(79, 3);
    WriteText("AB");
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(CursorRow(), 4);
    WriteText("CD");
    EXPECT_EQ(Trimmed(3), std::string(78, ' ') + "AB");
    EXPECT_EQ(Trimmed(4), "CD");
    WriteLine("E");
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(CursorRow(), 5);
  });
}

TEST(ConsoleWrite, BottomRowScrollsTheWindowOnly) {
  RunOnVirtualHost([] {
    GoToCell(1, 1);
    WriteText("outside");
    SetWindow(5, 10, 14, 12);  // 10 wide, 3 high
    SetTextAttr(0x1E);
    WriteLine("one");
    WriteLine("two");
    WriteText("three45678");  // fills the bottom row: scrolls at once
    EXPECT_EQ(CursorRow(), 3);
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(Trimmed(1), "outside");
    // The window starts at column 5, hence four blanks. "one" stood in row 10 and was pushed out
    // by the scroll.
    EXPECT_EQ(Trimmed(10), "    two");
    EXPECT_EQ(Trimmed(11), "    three45678");
    EXPECT_EQ(Trimmed(12), "");
    EXPECT_EQ(pc::AttrAt(5, 12), 0x1E);  // the new row is blank in TextAttr
    EXPECT_EQ(pc::AttrAt(4, 12), 0x07);  // outside the window untouched
    EXPECT_EQ(pc::AttrAt(15, 12), 0x07);
  });
}

TEST(ConsoleClear, ClearWindowAndClearToLineEnd) {
  RunOnVirtualHost([] {
    // The 25th write fills the bottom row and so scrolls, leaving rows 1 to 24 full.
    for (int r = 1; r <= 25; ++r) WriteText(std::string(80, 'x'));
    SetWindow(1, 3, 80, 25);
    SetTextAttr(0x07);
    ClearWindow();
    SetWindow(1, 1, 80, 25);
    EXPECT_EQ(Trimmed(2), std::string(80, 'x'));
    EXPECT_EQ(Trimmed(3), "");
    EXPECT_EQ(Trimmed(25), "");
    // Clearing starts with the cursor's own cell, so columns 1 to 9 keep their text.
    GoToCell(10, 1);
    SetTextAttr(0x4F);
    ClearToLineEnd();
    EXPECT_EQ(Trimmed(1), std::string(9, 'x'));
    EXPECT_EQ(pc::AttrAt(80, 1), 0x4F);
    EXPECT_EQ(CursorColumn(), 10);
  });
}

TEST(ConsoleWrite, ConsoleWritesAreStandardOutput) {
  // The host is declared here because its output is read after the program has ended.
  VirtualHost host;
  RunProgram(host, [] {
    WriteText("Hello");
    WriteLine(", world");
    WriteText("\xB0\xDB");
  });
  EXPECT_EQ(host.ConsoleText(), "Hello, world\r\n\xB0\xDB");
}

}  // namespace
