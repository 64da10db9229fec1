// The renderer from pairs of frames to the exact bytes, in each colour
// depth; the colour tables; the restore sequence byte for byte.
#include "renderer.h"

#include <gtest/gtest.h>

#include <string>

#include "colour.h"
#include "restore.h"

namespace platform::terminal {
namespace {

constexpr const char* kBegin = "\x1b[?2026h";
constexpr const char* kEnd = "\x1b[?2026l";

std::string Wrapped(const std::string& body) { return kBegin + body + kEnd; }

class Screen {
 public:
  Screen() {
    cells.Fill(Cell{' ', 0x07});
    display.cells = &cells;
    display.cursor_visible = false;
  }
  Cell& At(int column, int row) { return cells.At(column, row); }
  ScreenCells cells;
  Display display;
};

// A full redraw of a blank screen: clear, then every cell in `pen`.
std::string BlankRedraw(const std::string& pen) {
  std::string s = "\x1b[0m\x1b[H\x1b[2J" + pen + std::string(80, ' ');
  for (int row = 2; row <= 25; ++row) s += "\x1b[" + std::to_string(row) + "H" + std::string(80, ' ');
  return s;
}

// The first frame of a blank screen: clear, every cell, the cursor hidden.
std::string BlankFirstFrame(const std::string& pen) { return Wrapped(BlankRedraw(pen) + "\x1b[?25l"); }

TEST(ScreenRenderer, FirstFrameClearsAndDrawsEveryCellThenOnlyChanges) {
  Screen s;
  ScreenRenderer r({ColourDepth::kAnsi16, true});
  EXPECT_EQ(r.Frame(s.display), BlankFirstFrame("\x1b[0;37;40m"));
  EXPECT_EQ(r.Frame(s.display), "") << "nothing changed, nothing written";

  r.Invalidate();
  EXPECT_EQ(r.Frame(s.display), Wrapped(BlankRedraw("\x1b[0;37;40m")))
      << "after Invalidate everything again; the cursor is already hidden";
}

TEST(ScreenRenderer, OneChangedCellInEachColourDepth) {
  struct Depth {
    ColourDepth depth;
    std::string first_pen, pen;
  };
  const Depth depths[] = {
      {ColourDepth::kAnsi16, "\x1b[0;37;40m", "\x1b[93;44m"},
      {ColourDepth::kCube256, "\x1b[0;38;5;248;48;5;16m", "\x1b[38;5;227;48;5;19m"},
      {ColourDepth::kTrueColour, "\x1b[0;38;2;170;170;170;48;2;0;0;0m", "\x1b[38;2;255;255;85;48;2;0;0;170m"},
  };
  for (const Depth& d : depths) {
    Screen s;
    ScreenRenderer r({d.depth, true});
    ASSERT_EQ(r.Frame(s.display), BlankFirstFrame(d.first_pen));
    s.At(10, 5) = Cell{'A', 0x1E};  // yellow on blue
    EXPECT_EQ(r.Frame(s.display), Wrapped("\x1b[6;11H" + d.pen + "A")) << static_cast<int>(d.depth);
  }
}

TEST(ScreenRenderer, MovesTheShortestWayAlongARow) {
  Screen s;
  s.At(3, 3) = Cell{' ', 0x1E};
  ScreenRenderer r({ColourDepth::kAnsi16, true});
  r.Frame(s.display);

  // Skipped cells in the current pen are written again where that is shorter
  // than a move.
  s.At(2, 3).character = 'x';
  s.At(5, 3).character = 'y';
  s.At(20, 7).character = 'z';
  s.At(21, 7).character = 'w';
  EXPECT_EQ(r.Frame(s.display), Wrapped("\x1b[4;3Hx\x1b[2Cy\x1b[8;21Hzw"))
      << "the skipped cell (3,3) has another colour: move over it";

  s.At(8, 3).character = 'v';
  s.At(6, 3).character = 'u';
  EXPECT_EQ(r.Frame(s.display), Wrapped("\x1b[4;7Hu v"));
}

TEST(ScreenRenderer, BlinkIsSgrFiveAndOnlyChangedPartsAreSent) {
  Screen s;
  ScreenRenderer r({ColourDepth::kAnsi16, true});
  r.Frame(s.display);
  s.At(0, 0) = Cell{'B', 0x8F};
  EXPECT_EQ(r.Frame(s.display), Wrapped("\x1b[H\x1b[5;97mB"));
  s.At(1, 0) = Cell{'C', 0x8C};  // blink stays, only the foreground changes
  EXPECT_EQ(r.Frame(s.display), Wrapped("\x1b[91mC"));
  s.At(0, 0) = Cell{'B', 0x07};
  EXPECT_EQ(r.Frame(s.display), Wrapped("\x1b[H\x1b[25;37mB"));
}

TEST(ScreenRenderer, HardwareCursorFollowsPositionAndVisibility) {
  Screen s;
  ScreenRenderer r({ColourDepth::kAnsi16, true});
  r.Frame(s.display);
  s.display.cursor_visible = true;
  s.display.cursor_column = 5;
  s.display.cursor_row = 7;
  EXPECT_EQ(r.Frame(s.display), Wrapped("\x1b[8;6H\x1b[?25h"));
  EXPECT_EQ(r.Frame(s.display), "");
  s.display.cursor_column = 0;
  s.display.cursor_row = 2;
  EXPECT_EQ(r.Frame(s.display), Wrapped("\x1b[3H"));
  s.At(0, 2).character = 'a';  // written at the cursor: the cursor moves on, and back
  EXPECT_EQ(r.Frame(s.display), Wrapped("a\x1b[3H"));
  s.display.cursor_visible = false;
  EXPECT_EQ(r.Frame(s.display), Wrapped("\x1b[?25l"));
}

TEST(ScreenRenderer, MouseCursorInvertsItsCellAndTurnsOnAnyMotion) {
  Screen s;
  ScreenRenderer r({ColourDepth::kAnsi16, true});
  r.Frame(s.display);
  s.display.mouse_cursor_visible = true;
  s.display.mouse_column = 3;
  s.display.mouse_row = 2;
  // Shown before the terminal has told where the pointer is: the terminal
  // reports motion, but no cursor stands at the reset position.
  EXPECT_EQ(r.Frame(s.display), Wrapped("\x1b[?1003h"));
  EXPECT_EQ(r.MouseCursorRemoval(), "");
  s.display.mouse_position_known = true;
  EXPECT_EQ(r.Frame(s.display), Wrapped("\x1b[3;4H\x1b[30;47m "));
  EXPECT_TRUE(r.AnyMotionTracking());
  // At exit the program's own cell comes back, whatever the pen then.
  EXPECT_EQ(r.MouseCursorRemoval(), "\x1b[3;4H\x1b[0;37;40m ");
  s.display.mouse_column = 4;
  EXPECT_EQ(r.Frame(s.display), Wrapped("\x1b[3;4H\x1b[37;40m \x1b[30;47m "));
  s.display.mouse_cursor_visible = false;
  EXPECT_EQ(r.Frame(s.display), Wrapped("\x1b[3;5H\x1b[37;40m \x1b[?1003l"));
  EXPECT_EQ(s.At(4, 2).attr, 0x07) << "the screen's own cells are never changed";

  // As a DOS driver's default masks: blink and intensity cleared, colours flipped.
  EXPECT_EQ(ScreenRenderer::MouseCursorAttr(0x07), 0x70);
  EXPECT_EQ(ScreenRenderer::MouseCursorAttr(0x4F), 0x30);
  EXPECT_EQ(ScreenRenderer::MouseCursorAttr(0x8E), 0x71);
}

TEST(ScreenRenderer, GlyphsAreUtf8OrNearestAscii) {
  for (const bool utf8 : {true, false}) {
    Screen s;
    ScreenRenderer r({ColourDepth::kAnsi16, utf8});
    r.Frame(s.display);
    s.At(0, 1).character = 219;
    s.At(1, 1).character = 176;
    s.At(2, 1).character = 255;
    EXPECT_EQ(r.Frame(s.display), Wrapped(utf8 ? "\x1b[2H\xe2\x96\x88\xe2\x96\x91 " : "\x1b[2H#. "));
  }
}

TEST(ScreenRenderer, TooSmallNoticeSaysWhatIsNeededAndTheScreenComesBackWhole) {
  Screen s;
  ScreenRenderer r({ColourDepth::kAnsi16, true});
  r.Frame(s.display);
  EXPECT_EQ(
      r.TooSmallNotice(40, 10),
      Wrapped(
          "\x1b[0m\x1b[H\x1b[2J\x1b[HThis program needs a terminal of at\x1b[2Hleast 80 columns and 25 "
          "rows. This one\x1b[3Hhas 40 columns and 10 rows: please make\x1b[4Hit larger.\x1b[5H\x1b[?25h"));
  EXPECT_EQ(r.NoticeLines(), 4);
  // A tiny terminal gets what fits, never a scroll.
  const std::string tiny = r.TooSmallNotice(12, 2);
  EXPECT_EQ(tiny.find("\x1b[3H"), std::string::npos);
  EXPECT_EQ(r.NoticeLines(), 2);
  EXPECT_EQ(r.Frame(s.display), BlankFirstFrame("\x1b[0;37;40m"));
  EXPECT_EQ(r.NoticeLines(), 0);
}

TEST(Colour, AnsiNumbersSwapRedAndBlueAndBrightIsNinety) {
  const char* fg[] = {"30", "34", "32", "36", "31", "35", "33", "37",
                      "90", "94", "92", "96", "91", "95", "93", "97"};
  const char* bg[] = {"40", "44", "42", "46", "41", "45", "43", "47"};
  for (int c = 0; c < 16; ++c) EXPECT_EQ(ForegroundSgr(c, ColourDepth::kAnsi16), fg[c]) << c;
  for (int c = 0; c < 8; ++c) EXPECT_EQ(BackgroundSgr(c, ColourDepth::kAnsi16), bg[c]) << c;
}

TEST(Colour, CgaPaletteExactlyAndItsNearestCubeEntries) {
  EXPECT_EQ(ForegroundSgr(6, ColourDepth::kTrueColour), "38;2;170;85;0") << "brown, not dark yellow";
  EXPECT_EQ(BackgroundSgr(1, ColourDepth::kTrueColour), "48;2;0;0;170");
  EXPECT_EQ(CgaRgb(8), (Rgb{0x55, 0x55, 0x55}));
  EXPECT_EQ(CgaRgb(14), (Rgb{0xFF, 0xFF, 0x55}));
  const int cube[] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};
  for (int c = 0; c < 16; ++c) EXPECT_EQ(NearestCubeIndex(c), cube[c]) << c;
  EXPECT_EQ(ForegroundSgr(6, ColourDepth::kCube256), "38;5;130");
}

TEST(Restore, SequenceByteForByte) {
  EXPECT_EQ(RestoreSequence({3, 1, "", 0}),
            "\x1b[?1003l\x1b[?1002l\x1b[?1006l\x1b[?1004l"  // mouse reporting off first
            "\x1b[?2026l\x1b[0m\x1b[?25h"                   // frame ended, attributes reset, cursor shown
            "\x1b[3;1H");                                   // where the prompt is to come
  // After Esc in the demo: the mouse cursor's cell put back, the blank row
  // 25 in the terminal's default colours, the prompt on the row below the
  // cursor's.
  EXPECT_EQ(RestoreSequence({19, 34, "\x1b[13;41H\x1b[0;37;40m ", 25}),
            "\x1b[?1003l\x1b[?1002l\x1b[?1006l\x1b[?1004l\x1b[?2026l"
            "\x1b[13;41H\x1b[0;37;40m "  // the driver's overlay removed
            "\x1b[0m\x1b[25;1H\x1b[J"    // blank rows erased in the default colours
            "\x1b[?25h\x1b[19;34H\r\n");
  // Pushed keyboard flags are popped before anything else.
  EXPECT_EQ(RestoreSequence({3, 1, "", 0, true}), "\x1b[<u" + RestoreSequence({3, 1, "", 0}));
  EXPECT_EQ(std::string(kTakeOverModes), "\x1b[?1002h\x1b[?1006h\x1b[?1004h");
}

TEST(Restore, TheBlankRowsAtTheBottomAreThoseOfBlanksOnBlack) {
  struct Case {
    const char* what;
    int row, column;  // 1-based; 0: nothing written
    Cell cell;
    int first_blank_row;
  };
  const Case cases[] = {
      {"an empty screen", 0, 0, {}, 1},
      {"text on row 2 (after EXIT)", 2, 80, {'x', 0x1E}, 3},
      {"a blank on blue is content", 24, 1, {' ', 0x4E}, 25},
      {"a blinking blank on black is blank", 24, 1, {' ', 0x8F}, 1},
      {"NUL and 255 are blanks", 24, 1, {255, 0x07}, 1},
      {"the last row holds something", 25, 40, {'.', 0x07}, 0},
  };
  for (const Case& c : cases) {
    ScreenCells cells;
    cells.Fill(Cell{0, 0x07});
    if (c.row > 0) cells.At(c.column - 1, c.row - 1) = c.cell;
    EXPECT_EQ(FirstTrailingBlankRow(cells), c.first_blank_row) << c.what;
  }
}

}  // namespace
}  // namespace platform::terminal
