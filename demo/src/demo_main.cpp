// The demo screen, the key map and the main loop that polls mouse and
// keyboard. Everything runs in one thread: a note or a song holds the loop
// until it is over.
#include "demo_main.h"

#include <array>
#include <string_view>

#include "effects/effects.h"
#include "mouse.h"
#include "platform/console.h"
#include "platform/short_text.h"
#include "songs.h"
#include "tonekit/tonekit.h"

namespace demo {

std::int16_t MouseX = 0, MouseY = 0, MouseButtons = 0;
bool ExitRequested = false;

namespace {

using platform::kBlack, platform::kBlue, platform::kCyan, platform::kGreen, platform::kLightGrey,
    platform::kRed, platform::kWhite, platform::kYellow;

// Banner rows 1 and 2.
constexpr std::string_view kTitleLine =
    "  TONEKIT Mouse Demo: play notes of the TONEKIT library on the PC speaker";
constexpr std::string_view kNoticeLine =
    "  TONEKIT 1.0 (C) Tonekit Sound Works. Free to copy and share in its full Zip.";
static_assert(kTitleLine.size() <= platform::kScreenColumns &&
              kNoticeLine.size() <= platform::kScreenColumns);

constexpr std::uint16_t kBannerStepMs = 5;
constexpr std::int16_t kKeyTempo = 44;
constexpr double kKeyNoteLength = 1.0 / 64;
constexpr std::uint8_t kEsc = 27;

// The keyboard: 52 key columns from 0-based cell column 11, black keys on
// cell row 8, white keys on row 9.
constexpr int kFirstKeyColumn = 11;
constexpr int kKeyColumns = 52;
constexpr int kBlackKeyRow = 8;
constexpr int kWhiteKeyRow = 9;
constexpr int kKeyboardIndent = 11;  // blanks before the key columns on each line

constexpr std::string_view kLetters = "abcdefg";
// Octaves run from A to G#, so the mark changes every seven white keys.
constexpr std::array<std::string_view, 8> kOctaveMarks = {"-3", "-2", "-1", "", "+1", "+2", "+3", "+4"};

constexpr bool IsWhiteKeyColumn(int column) {
  return column >= kFirstKeyColumn && column < kFirstKeyColumn + kKeyColumns;
}

constexpr char WhiteLetter(int column) {
  return kLetters[static_cast<std::size_t>((column - kFirstKeyColumn) % 7)];
}

// A black key sits right of every white a, c, d, f and g (no b#, no e#).
constexpr bool IsBlackKeyColumn(int column) {
  if (!IsWhiteKeyColumn(column) || !IsWhiteKeyColumn(column - 1)) return false;
  const char below = WhiteLetter(column - 1);
  return below != 'b' && below != 'e';
}

std::string WhiteNote(int column) {
  std::string note(1, WhiteLetter(column));
  note += kOctaveMarks[static_cast<std::size_t>((column - kFirstKeyColumn) / 7)];
  return note;
}

struct KeyboardLines {
  std::array<char, kKeyboardIndent + kKeyColumns> black{}, white{}, letters{};
};

constexpr KeyboardLines MakeKeyboardLines() {
  KeyboardLines lines;
  for (std::size_t i = 0; i < kKeyboardIndent; ++i) lines.black[i] = lines.white[i] = lines.letters[i] = ' ';
  for (int k = 0; k < kKeyColumns; ++k) {
    const auto i = static_cast<std::size_t>(kKeyboardIndent + k);
    lines.black[i] = IsBlackKeyColumn(kFirstKeyColumn + k) ? '\xDE' : '\xDB';  // right half block, full block
    lines.white[i] = '\xB2';                                                   // dark shade
    lines.letters[i] = static_cast<char>(WhiteLetter(kFirstKeyColumn + k) - 'a' + 'A');
  }
  return lines;
}

constexpr KeyboardLines kKeyboard = MakeKeyboardLines();

constexpr std::string_view View(const std::array<char, kKeyboardIndent + kKeyColumns>& line) {
  return {line.data(), line.size()};
}

constexpr int CountBlackKeys() {
  int count = 0;
  for (int c = kFirstKeyColumn; c < kFirstKeyColumn + kKeyColumns; ++c) count += IsBlackKeyColumn(c) ? 1 : 0;
  return count;
}
static_assert(CountBlackKeys() == 36);

// The buttons on cell row 18, as inclusive 0-based cell-column ranges: the
// cells of their labels.
constexpr int kButtonRow = 18;
struct ButtonCells {
  int first_column, last_column;
};
constexpr ButtonCells kExitButton{0, 5};
constexpr ButtonCells kSong1Button{8, 14};
constexpr ButtonCells kSong2Button{17, 23};
constexpr ButtonCells kSong3Button{26, 32};

bool Hit(const ButtonCells& button) {
  return MouseY == kButtonRow && MouseX >= button.first_column && MouseX <= button.last_column;
}

void SetColours(std::uint8_t foreground, std::uint8_t background) {
  platform::SetForeground(foreground);
  platform::SetBackground(background);
}

void SlideBanner(std::string_view text, std::uint8_t row) {
  TitleText = platform::ShortText(text);
  effects::SlideInLeft(TitleText, row, kBannerStepMs);
}

}  // namespace

std::optional<std::string> KeyNoteAt(int column, int row) {
  if (row == kBlackKeyRow && IsBlackKeyColumn(column)) return WhiteNote(column - 1) + "#";
  if (row == kWhiteKeyRow && IsWhiteKeyColumn(column)) return WhiteNote(column);
  return std::nullopt;
}

void DrawDemoScreen() {
  platform::SetBackground(kBlack);
  platform::ClearWindow();
  SetColours(kWhite, kRed);
  SlideBanner(kTitleLine, 1);
  SetColours(kYellow, kBlue);
  SlideBanner(kNoticeLine, 2);
  SetColours(kWhite, kBlue);
  SlideBanner("Procedures control Tempo, Equal-tempered scale, Rests and Staccato.", 23);
  SetColours(kYellow, kRed);
  SlideBanner("If you didn't receive a complete Zip, send $2.50 for disk & postage.", 24);
  effects::CursorSwitch(0);
  SetColours(kLightGrey, kBlack);

  platform::GoToCell(1, 4);
  platform::WriteLine("           Use the mouse to play the \"keyboard\" below.");
  platform::WriteLine("           You will hear consecutive 1/64th notes at a tempo");
  platform::WriteLine("           of 44 beats per minute as long as you press a button.");

  platform::SetForeground(kWhite);
  platform::GoToCell(1, 9);
  platform::WriteLine(View(kKeyboard.black));
  platform::WriteLine(View(kKeyboard.white));
  platform::SetForeground(kGreen);
  platform::WriteLine(View(kKeyboard.letters));
  platform::SetForeground(kLightGrey);
  platform::WriteLine();
  platform::WriteLine("           Lower notes are");
  platform::WriteLine("           more out-of-tune.");
  platform::WriteLine("           See TONEDEMO.");

  platform::GoToCell(1, 19);
  SetColours(kRed, kLightGrey);
  platform::WriteText(" EXIT ");
  SetColours(kBlue, kCyan);
  platform::GoToCell(9, 19);
  platform::WriteText(" SONG1 ");
  platform::GoToCell(18, 19);
  platform::WriteText(" SONG2 ");
  platform::GoToCell(27, 19);
  platform::WriteText(" SONG3 ");
  SetColours(kLightGrey, kBlack);
}

void ExitDemo() {
  effects::CursorSwitch(1);
  platform::SetBackground(kBlack);
  platform::SetForeground(kLightGrey);
  ExitRequested = true;
  MouseHide();
  // Rows 1 and 2 (title and notice) stay; the rest is cleared.
  platform::SetWindow(1, 3, platform::kScreenColumns, platform::kScreenRows);
  platform::ClearWindow();
  platform::SetWindow(1, 1, platform::kScreenColumns, platform::kScreenRows);
  platform::GoToCell(1, 3);
}

void DemoMain() {
  if (!MousePresent()) {
    platform::WriteLine("Sorry, this program requires a mouse!");
    platform::WriteLine("Try compiling TONEDEMO for a demo of TONEKIT");
    return;
  }
  ExitRequested = false;
  DrawDemoScreen();
  MouseReset();
  MouseRead(MouseX, MouseY, MouseButtons);
  while (!ExitRequested) {
    if (MouseButtons > 0) {
      tonekit::SetTempo(kKeyTempo);
      // Virtual pixels to 0-based cells.
      MouseX = static_cast<std::int16_t>(MouseX / 8);
      MouseY = static_cast<std::int16_t>(MouseY / 8);
      platform::GoToCell(1, 15);
      // Each test on its own: a song returns here and the tests go on.
      if (Hit(kExitButton)) ExitDemo();
      if (Hit(kSong1Button)) PlaySong1();
      if (Hit(kSong2Button)) PlaySong2();
      if (Hit(kSong3Button)) PlaySong3();
      // Black keys on one row, white keys on the next: at most one plays.
      if (const auto note = KeyNoteAt(MouseX, MouseY)) tonekit::PlayNote(*note, kKeyNoteLength);
    } else {
      MouseShow();
    }
    // One waiting character per pass; only Esc means anything.
    if (platform::KeyWaiting() && platform::ReadKeyChar() == kEsc) ExitRequested = true;
    MouseRead(MouseX, MouseY, MouseButtons);
  }
}

}  // namespace demo
