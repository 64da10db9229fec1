// The whole demo on the virtual host, from start-up to its end, driven by a
// scripted mouse and keyboard: the screen, the keys, the buttons, the songs
// and the ways out.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "demo_main.h"
#include "platform/console.h"
#include "platform/emulated_pc.h"
#include "platform/interrupts.h"
#include "platform/runtime.h"
#include "platform/speaker.h"
#include "platform/virtual_host.h"
#include "program.h"
#include "tonekit/tonekit.h"

namespace {

using platform::VirtualHost;
using Tone = VirtualHost::Tone;

// Drawing the screen takes four slides of 80 frames at 5 ms; scripted input
// starts once the loop polls.
constexpr std::int64_t kLoopRunningMs = 2000;
constexpr std::int64_t kKeyNoteUs = 85'000;  // a sixty-fourth at tempo 44
constexpr std::uint8_t kEsc = 27;
constexpr int kButtonRow = 18;  // 0-based cell rows and columns below

int RunDemo(VirtualHost& host) { return platform::RunProgram(host, demo::ProgramMain); }

std::uint16_t DivisorOf(int frequency_hz) {
  return static_cast<std::uint16_t>(platform::kDivisorDividend / static_cast<unsigned>(frequency_hz));
}

std::vector<Tone> TonesBetween(const VirtualHost& host, std::int64_t from_ms, std::int64_t to_ms) {
  std::vector<Tone> tones;
  for (const auto& t : host.Tones())
    if (t.start_us >= from_ms * 1000 && t.start_us < to_ms * 1000) tones.push_back(t);
  return tones;
}

// Screen rows as UTF-8, code page 437 blocks as their look-alikes.
std::string RowAsUtf8(int row) {
  std::string text;
  for (const char byte : platform::pc::RowText(row)) {
    const auto c = static_cast<unsigned char>(byte);
    if (c == 0xDB) {
      text += "\u2588";  // full block
    } else if (c == 0xDE) {
      text += "\u2590";  // right half block
    } else if (c == 0xB2) {
      text += "\u2593";  // dark shade
    } else {
      text += c < 0x80 ? byte : '?';
    }
  }
  return text;
}

// The fixture's letter for each attribute the screen uses; '?' for others.
constexpr struct {
  std::uint8_t attr;
  char letter;
} kAttrLetters[] = {
    {0x07, '.'},  // light grey on black
    {0x4F, 'W'},  // white on red
    {0x1E, 'Y'},  // yellow on blue
    {0x1F, 'B'},  // white on blue
    {0x4E, 'R'},  // yellow on red
    {0x0F, 'w'},  // white on black
    {0x02, 'g'},  // green on black
    {0x74, 'x'},  // red on light grey
    {0x31, 'c'},  // blue on cyan
};

char AttrLetter(std::uint8_t attr) {
  for (const auto& entry : kAttrLetters)
    if (entry.attr == attr) return entry.letter;
  return '?';
}

std::string AttrRow(int row) {
  std::string letters;
  for (int column = 1; column <= 80; ++column) letters += AttrLetter(platform::pc::AttrAt(column, row));
  return letters;
}

// The screen fixture: 25 character rows, then 25 attribute rows, each
// between bars.
std::vector<std::string> LoadFixture() {
  std::ifstream in(TONEKIT_DEMO_TEST_DIR "/demo_screen.txt");
  std::vector<std::string> rows;
  for (std::string line; std::getline(in, line);)
    if (line.size() >= 2 && line.front() == '|' && line.back() == '|')
      rows.push_back(line.substr(1, line.size() - 2));
  return rows;
}

void ExpectScreenAsDrawn() {
  const auto fixture = LoadFixture();
  ASSERT_EQ(fixture.size(), 50u);
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(RowAsUtf8(row), fixture[static_cast<std::size_t>(row - 1)]) << "characters of row " << row;
    EXPECT_EQ(AttrRow(row), fixture[static_cast<std::size_t>(row + 24)]) << "attributes of row " << row;
  }
}

TEST(DemoScreen, IsDrawnCellByCellThenEscLeavesItAsItIs) {
  VirtualHost host;
  host.ScriptKey(kLoopRunningMs, kEsc);
  EXPECT_EQ(RunDemo(host), 0);
  ExpectScreenAsDrawn();
  // Esc skips the exit screen: the text cursor stays hidden, the mouse
  // cursor shown, and nothing has sounded.
  EXPECT_FALSE(platform::pc::CurrentDisplay().cursor_visible);
  EXPECT_TRUE(platform::pc::CurrentDisplay().mouse_cursor_visible);
  EXPECT_EQ(platform::TextAttr(), 0x07);
  EXPECT_TRUE(host.Tones().empty());
  EXPECT_TRUE(host.ConsoleText().find("Sorry") == std::string::npos);
  EXPECT_TRUE(host.WasShutDown());
}

TEST(DemoKeyMap, NamesOfTheKeys) {
  struct Case {
    int column, row;
    std::optional<std::string> note;
  };
  const Case cases[] = {
      {11, 9, "a-3"}, {17, 9, "g-3"},  {18, 9, "a-2"}, {32, 9, "a"},   {34, 9, "c"},
      {39, 9, "a+1"}, {60, 9, "a+4"},  {61, 9, "b+4"}, {62, 9, "c+4"}, {12, 8, "a-3#"},
      {33, 8, "a#"},  {61, 8, "a+4#"}, {10, 9, {}},    {63, 9, {}},    {11, 8, {}},
      {13, 8, {}},    {62, 8, {}},     {34, 10, {}},   {34, 7, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(demo::KeyNoteAt(c.column, c.row), c.note) << c.column << "," << c.row;
}

// The black keys' 0-based cell columns on row 8.
constexpr int kBlackKeyColumns[] = {12, 14, 15, 17, 18, 19, 21, 22, 24, 25, 26, 28, 29, 31, 32, 33, 35, 36,
                                    38, 39, 40, 42, 43, 45, 46, 47, 49, 50, 52, 53, 54, 56, 57, 59, 60, 61};

bool IsBlackKeyColumn(int column) {
  for (const int c : kBlackKeyColumns)
    if (c == column) return true;
  return false;
}

TEST(DemoKeyboard, EveryKeyTappedInTurnClimbsTheScaleASemitoneAtATime) {
  VirtualHost host;
  std::int64_t at_ms = kLoopRunningMs;
  // From the lowest key up: each white key, then the black key right of it.
  for (int column = 11; column <= 62; ++column) {
    host.ScriptTap(at_ms += 200, column, 9);
    if (IsBlackKeyColumn(column + 1)) host.ScriptTap(at_ms += 200, column + 1, 8);
  }
  host.ScriptKey(at_ms + 200, kEsc);
  EXPECT_EQ(RunDemo(host), 0);

  const auto tones = host.Tones();
  ASSERT_EQ(tones.size(), 88u);
  EXPECT_EQ(tones.front().divisor, DivisorOf(28));   // a-3
  EXPECT_EQ(tones.back().divisor, DivisorOf(4192));  // c+4
  for (std::size_t i = 0; i < tones.size(); ++i) {
    EXPECT_EQ(tones[i].end_us - tones[i].start_us, kKeyNoteUs) << "key " << i;
    if (i == 0) continue;
    // The low octaves are rounded to whole hertz, so the steps vary a little.
    const double step = tones[i].FrequencyHz() / tones[i - 1].FrequencyHz();
    EXPECT_GT(step, 1.03) << "key " << i;
    EXPECT_LT(step, 1.09) << "key " << i;
  }
}

TEST(DemoKeyboard, PressesOnAndBesideTheKeysAtTheirTimes) {
  struct Case {
    int column, row;
    int frequency_hz;  // 0: nothing plays
  };
  const Case cases[] = {
      {11, 9, 28}, {62, 9, 4192}, {12, 8, 29}, {61, 8, 3728}, {32, 9, 220}, {33, 8, 233},
      {10, 9, 0},  {63, 9, 0},    {11, 8, 0},  {13, 8, 0},    {62, 8, 0},   {16, 8, 0},
      {11, 10, 0}, {34, 10, 0},   {62, 10, 0}, {34, 7, 0},    {0, 0, 0},    {79, 24, 0},
  };
  VirtualHost host;
  std::int64_t at_ms = kLoopRunningMs;
  for (const auto& c : cases) host.ScriptTap(at_ms += 500, c.column, c.row);
  // The letter row, every key column: nothing.
  for (int column = 11; column <= 62; ++column) host.ScriptTap(at_ms + 500 + column * 10, column, 10);
  host.ScriptKey(at_ms + 2000, kEsc);
  EXPECT_EQ(RunDemo(host), 0);

  at_ms = kLoopRunningMs;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "cell " << c.column << "," << c.row);
    at_ms += 500;
    const auto tones = TonesBetween(host, at_ms, at_ms + 500);
    if (c.frequency_hz == 0) {
      EXPECT_TRUE(tones.empty());
      continue;
    }
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_EQ(tones[0].divisor, DivisorOf(c.frequency_hz));
    EXPECT_EQ(tones[0].start_us, at_ms * 1000);  // the press is seen at once
    EXPECT_EQ(tones[0].end_us - tones[0].start_us, kKeyNoteUs);
  }
  EXPECT_TRUE(TonesBetween(host, at_ms + 500, at_ms + 2000).empty());
}

TEST(DemoKeyboard, HoldingAKeyPlaysATrainOfBackToBackNotes) {
  VirtualHost host;
  const std::int64_t press_ms = kLoopRunningMs + 100;
  host.ScriptMouse(press_ms, 34, 9, 1);                 // "c", 262 Hz
  host.ScriptMouse(press_ms + 10 * 85 + 40, 34, 9, 0);  // released during the eleventh note
  host.ScriptKey(press_ms + 2000, kEsc);
  EXPECT_EQ(RunDemo(host), 0);

  const auto tones = host.Tones();
  ASSERT_EQ(tones.size(), 11u);
  for (std::size_t i = 0; i < tones.size(); ++i) {
    EXPECT_EQ(tones[i].divisor, DivisorOf(262));
    EXPECT_EQ(tones[i].start_us, press_ms * 1000 + static_cast<std::int64_t>(i) * kKeyNoteUs);
    EXPECT_EQ(tones[i].end_us - tones[i].start_us, kKeyNoteUs);
  }
  // Each note is switched off before the next starts.
  const auto& log = host.SpeakerLog();
  ASSERT_EQ(log.size(), 22u);
  for (std::size_t i = 0; i < log.size(); ++i) EXPECT_EQ(log[i].on, i % 2 == 0);
  EXPECT_EQ(tonekit::Tempo(), 44);
}

TEST(DemoKeyboard, AnyButtonAloneActsLikeTheLeft) {
  for (const int buttons : {2, 4, 3}) {
    SCOPED_TRACE(buttons);
    VirtualHost host;
    host.ScriptMouse(kLoopRunningMs, 11, 9, buttons);
    host.ScriptMouse(kLoopRunningMs + 40, 11, 9, 0);
    host.ScriptKey(kLoopRunningMs + 500, kEsc);
    EXPECT_EQ(RunDemo(host), 0);
    const auto tones = host.Tones();
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_EQ(tones[0].divisor, DivisorOf(28));
  }
}

// What a press on a cell of the button row does.
enum class Effect { kNothing, kSong1, kSong2, kSong3 };

struct SongShape {
  std::size_t notes;
  int first_hz;
  std::int64_t first_ms;
};

SongShape ShapeOf(Effect effect) {
  switch (effect) {
    case Effect::kSong1:
      return {98, 660, 250};  // e+1, an eighth at 120
    case Effect::kSong2:
      return {66, 466, 187};  // B+1b, a dotted sixteenth at 240
    case Effect::kSong3:
      return {412, 294, 100};  // d, an eighth at 300
    case Effect::kNothing:
      break;
  }
  return {0, 0, 0};
}

TEST(DemoButtons, EachHitsExactlyTheCellsOfItsLabel) {
  struct Case {
    int column, row;
    Effect effect;
  };
  const Case cases[] = {
      {6, kButtonRow, Effect::kNothing},      {7, kButtonRow, Effect::kNothing},
      {8, kButtonRow, Effect::kSong1},        {14, kButtonRow, Effect::kSong1},
      {15, kButtonRow, Effect::kNothing},     {16, kButtonRow, Effect::kNothing},
      {17, kButtonRow, Effect::kSong2},       {23, kButtonRow, Effect::kSong2},
      {24, kButtonRow, Effect::kNothing},     {25, kButtonRow, Effect::kNothing},
      {26, kButtonRow, Effect::kSong3},       {32, kButtonRow, Effect::kSong3},
      {33, kButtonRow, Effect::kNothing},     {10, kButtonRow - 1, Effect::kNothing},
      {10, kButtonRow + 1, Effect::kNothing}, {2, kButtonRow + 1, Effect::kNothing},
  };
  // A song lasts well under two minutes; each tap gets its own window.
  constexpr std::int64_t kWindowMs = 120'000;
  VirtualHost host;
  host.SetTimeLimitMs(3 * 3'600'000);
  std::int64_t at_ms = kLoopRunningMs;
  for (const auto& c : cases) host.ScriptTap(at_ms += kWindowMs, c.column, c.row);
  const std::int64_t exit_ms = at_ms + kWindowMs;
  host.ScriptTap(exit_ms, 5, kButtonRow);  // EXIT's last cell ends the run
  host.ScriptKey(exit_ms + 1000, kEsc);    // a safety net, not reached
  EXPECT_EQ(RunDemo(host), 0);

  at_ms = kLoopRunningMs;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "cell " << c.column << "," << c.row);
    at_ms += kWindowMs;
    const auto tones = TonesBetween(host, at_ms, at_ms + kWindowMs);
    const SongShape shape = ShapeOf(c.effect);
    ASSERT_EQ(tones.size(), shape.notes);
    if (shape.notes == 0) continue;
    EXPECT_EQ(tones.front().divisor, DivisorOf(shape.first_hz));
    EXPECT_EQ(tones.front().DurationMs(), shape.first_ms);
  }
  // EXIT ended it, before the safety-net Esc.
  EXPECT_EQ(platform::pc::RowText(4), std::string(80, ' '));
  EXPECT_LT(host.ClockUs(), (exit_ms + 1000) * 1000);
}

// The exit screen: title and notice kept, the rest cleared in light grey
// on black, the text cursor shown at row 3, the mouse cursor hidden.
void ExpectExitScreen(const std::vector<std::string>& fixture) {
  EXPECT_EQ(RowAsUtf8(1), fixture[0]);
  EXPECT_EQ(RowAsUtf8(2), fixture[1]);
  EXPECT_EQ(AttrRow(1), fixture[25]);
  EXPECT_EQ(AttrRow(2), fixture[26]);
  for (int row = 3; row <= 25; ++row) {
    EXPECT_EQ(platform::pc::RowText(row), std::string(80, ' ')) << "row " << row;
    EXPECT_EQ(AttrRow(row), std::string(80, '.')) << "row " << row;
  }
  const auto display = platform::pc::CurrentDisplay();
  EXPECT_EQ(display.cursor_column, 0);
  EXPECT_EQ(display.cursor_row, 2);
  EXPECT_TRUE(display.cursor_visible);
  EXPECT_EQ(platform::pc::CursorShape(), 0x0607);
  EXPECT_FALSE(display.mouse_cursor_visible);
  EXPECT_EQ(platform::TextAttr(), 0x07);
}

TEST(DemoExit, TheExitButtonClearsAllButTheBanner) {
  const auto fixture = LoadFixture();
  ASSERT_EQ(fixture.size(), 50u);
  for (const int column : {0, 5}) {
    SCOPED_TRACE(column);
    VirtualHost host;
    host.ScriptMouse(kLoopRunningMs, column, kButtonRow, 1);  // held: the loop ends all the same
    EXPECT_EQ(RunDemo(host), 0);
    EXPECT_TRUE(host.WasShutDown());
    EXPECT_EQ(host.ExitCode(), 0);
    ExpectExitScreen(fixture);
    EXPECT_TRUE(host.Tones().empty());
  }
  // A tap is seen as well, once.
  VirtualHost host;
  host.ScriptTap(kLoopRunningMs, 3, kButtonRow);
  EXPECT_EQ(RunDemo(host), 0);
  ExpectExitScreen(fixture);
}

TEST(DemoExit, OnlyEscEndsTheLoopAndCtrlBreakEndsTheProgram) {
  {
    // "q" is read and dropped; the loop goes on playing until Esc.
    VirtualHost host;
    host.ScriptText(kLoopRunningMs, "q");
    host.ScriptTap(kLoopRunningMs + 500, 11, 9);
    host.ScriptKey(kLoopRunningMs + 1000, kEsc);
    host.ScriptTap(kLoopRunningMs + 1500, 11, 9);
    EXPECT_EQ(RunDemo(host), 0);
    EXPECT_EQ(host.Tones().size(), 1u);
    EXPECT_EQ(platform::pc::KeysBuffered(), 0u);
    // A press puts the cursor at row 15; Esc leaves it there.
    EXPECT_EQ(platform::CursorColumn(), 1);
    EXPECT_EQ(platform::CursorRow(), 15);
  }
  {
    // A key waiting at start-up belongs to the note player's start-up step.
    VirtualHost host;
    host.ScriptKey(0, kEsc);
    host.ScriptTap(kLoopRunningMs, 11, 9);
    host.ScriptKey(kLoopRunningMs + 500, kEsc);
    EXPECT_EQ(RunDemo(host), 0);
    EXPECT_EQ(host.Tones().size(), 1u);
  }
  {
    // A key with no character: its 0 is one pass, its scan code the next;
    // a scan code of 27 reads as Esc too.
    VirtualHost host;
    host.ScriptKey(kLoopRunningMs, 0, 27);
    EXPECT_EQ(RunDemo(host), 0);
    EXPECT_EQ(platform::pc::KeysBuffered(), 0u);
  }
  {
    VirtualHost host;
    host.ScriptBreak(kLoopRunningMs);
    EXPECT_EQ(RunDemo(host), platform::kBreakExitCode);
    EXPECT_EQ(host.ExitCode(), platform::kBreakExitCode);
    EXPECT_NE(host.ConsoleText().find("^C"), std::string::npos);
  }
}

TEST(DemoSongs, ASongHeldDownStartsAgainWhenItEnds) {
  VirtualHost host;
  // Song 1 lasts about 26 s; the button is let go during its second play.
  host.ScriptMouse(kLoopRunningMs, 8, kButtonRow, 1);
  host.ScriptMouse(kLoopRunningMs + 40'000, 8, kButtonRow, 0);
  host.ScriptKey(kLoopRunningMs + 100'000, kEsc);
  EXPECT_EQ(RunDemo(host), 0);

  const auto tones = host.Tones();
  ASSERT_EQ(tones.size(), 2 * 98u);
  EXPECT_EQ(tones[0].divisor, DivisorOf(660));
  EXPECT_EQ(tones[98].divisor, DivisorOf(660));
  EXPECT_LT(tones[98].start_us, (kLoopRunningMs + 40'000) * 1000);
  // Between the plays only the title's wipe and slide-in, no key notes.
  EXPECT_LT(tones[98].start_us - tones[97].end_us, 2'000'000);
  EXPECT_EQ(platform::pc::RowText(17), std::string(80, ' '));
  EXPECT_EQ(tonekit::Tempo(), 60);
}

// The driver reports the buttons as they are at the read: a click made
// while a song holds the loop is lost; a press still held when the song
// ends is seen, and starts its song.
TEST(DemoSongs, AClickDuringASongIsLostAPressStillHeldWhenItEndsIsSeen) {
  constexpr std::int64_t kSong3PressMs = kLoopRunningMs + 5000;  // song 1 plays for about 26 s
  struct Case {
    const char* what;
    std::int64_t release_ms;  // 0: a tap, press and release together
    std::size_t tones;
  };
  const Case cases[] = {
      {"tapped", 0, 98},
      {"released before song 1 ends", kSong3PressMs + 10'000, 98},
      {"held past the end of song 1", kSong3PressMs + 60'000, 98 + 412},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VirtualHost host;
    host.ScriptTap(kLoopRunningMs, 8, kButtonRow);  // SONG1
    if (c.release_ms == 0) {
      host.ScriptTap(kSong3PressMs, 26, kButtonRow);
    } else {
      host.ScriptMouse(kSong3PressMs, 26, kButtonRow, 1);
      host.ScriptMouse(c.release_ms, 26, kButtonRow, 0);
    }
    host.ScriptKey(kLoopRunningMs + 200'000, kEsc);
    EXPECT_EQ(RunDemo(host), 0);
    const auto tones = host.Tones();
    ASSERT_EQ(tones.size(), c.tones);
    if (c.tones > 98) {
      EXPECT_EQ(tones[98].divisor, DivisorOf(294));  // song 3's first note
    }
  }
}

TEST(DemoSongs, KeysTypedDuringASongAreReadOnePerPassAfterIt) {
  VirtualHost host;
  host.ScriptTap(kLoopRunningMs, 8, kButtonRow);
  host.ScriptText(kLoopRunningMs + 3000, "xy");
  host.ScriptKey(kLoopRunningMs + 3000, kEsc);
  host.ScriptText(kLoopRunningMs + 3000, "z");
  host.ScriptMouse(kLoopRunningMs + 4000, 34, 9, 1);  // and a key held from then on
  EXPECT_EQ(RunDemo(host), 0);

  // The pass that played the song reads "x"; the next two play a key note
  // each and read "y", then Esc; "z" is left waiting.
  const auto tones = host.Tones();
  ASSERT_EQ(tones.size(), 98u + 2u);
  for (std::size_t i = 98; i < tones.size(); ++i) {
    EXPECT_EQ(tones[i].divisor, DivisorOf(262));
    EXPECT_EQ(tones[i].end_us - tones[i].start_us, kKeyNoteUs);  // tempo 44 again
  }
  EXPECT_GT(tones[98].start_us, tones[97].end_us);
  EXPECT_EQ(platform::pc::KeysBuffered(), 1u);
}

TEST(DemoNoMouse, TheTwoLineMessageAndExitCodeZero) {
  const std::string message =
      "Sorry, this program requires a mouse!\r\nTry compiling TONEDEMO for a demo of TONEKIT\r\n";
  struct Case {
    const char* what;
    bool installed;
    std::uint16_t segment;  // the vector set inside the program, when installed
    bool iret;
  };
  const Case cases[] = {
      {"no driver", false, 0, false}, {"zero segment", true, 0, false}, {"an IRET", true, 0x3000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VirtualHost host;
    host.SetMouseDriverInstalled(c.installed);
    const int exit_code = platform::RunProgram(host, [&] {
      if (c.installed) {
        if (c.iret) platform::PokeByte(c.segment, 0x0040, 0xCF);
        platform::SetVector(0x33, c.segment, 0x0040);
      }
      demo::ProgramMain();
    });
    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(host.ConsoleText(), message);
    EXPECT_EQ(platform::pc::RowText(1).substr(0, 37), "Sorry, this program requires a mouse!");
    EXPECT_TRUE(host.Tones().empty());
  }
  // The start-up step runs first: its notice line comes before the message.
  VirtualHost host;
  host.SetMouseDriverInstalled(false);
  host.ScriptKey(0, 255);
  EXPECT_EQ(RunDemo(host), 0);
  const std::string& text = host.ConsoleText();
  ASSERT_GT(text.size(), message.size());
  EXPECT_EQ(text.substr(text.size() - message.size()), message);
  EXPECT_NE(text.find("TONEKIT"), std::string::npos);
  EXPECT_LT(text.find("TONEKIT"), text.find("Sorry"));
}

}  // namespace
