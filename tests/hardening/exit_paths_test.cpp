// Every way the real demo can end, in a real terminal: the exit status, what
// is left on the screen and on standard error, and the terminal's settings
// and modes exactly as they were before it started.
#include "exit_paths.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <string>
#include <thread>

#include "demo_run.h"

namespace hardening_test {
namespace {

using tonekit_test::ExitPath;
using tonekit_test::WaitUntil;

// The screen's cells, 1-based, of the buttons and of a white key.
constexpr int kButtonRow = 19;
constexpr int kExitColumn = 3;
constexpr int kSong2Column = 20;

// Starts song 2 (12.7 s) and returns once its notes play: the title has
// slid in whole, and a little after.
void StartSong2(DemoRun& run) {
  run.Click(kSong2Column, kButtonRow);
  ASSERT_TRUE(WaitUntil([&] { return run.tmux().ScreenContains("by Hollerstamm ***)"); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

void CtrlC(DemoRun& run) { run.tmux().Type("\x03"); }

// The background of a 0-based cell of a captured pane: "" for the
// terminal's default, as for the cells tmux leaves out (blank in the default
// colours).
std::string Bg(const tonekit_test::PaneGrid& cells, std::size_t row, std::size_t column) {
  return row < cells.size() && column < cells[row].size() ? cells[row][column].bg : "";
}

// Typed until the demo ends: a Ctrl-C while an earlier one waits unnoticed
// (a song does not look at the keyboard) ends it at once.
void CtrlCUntilEnded(DemoRun& run) {
  ASSERT_TRUE(WaitUntil([&] {
    CtrlC(run);
    return run.Ended();
  }));
}

DemoOptions WithWriteFault() {
  DemoOptions options;
  options.write_fault = true;
  return options;
}

// The demo's cases add what it leaves on the screen and on standard error.
struct DemoExitPath : ExitPath<DemoRun> {
  bool demo_screen_stays;  // the demo's screen is left as it was
  DemoOptions options = {};
  const char* errors = "";  // what standard error starts with ("" for nothing)
};

void PrintTo(const DemoExitPath& path, std::ostream* os) { *os << path.name; }

const DemoExitPath kExitPaths[] = {
    {{"Esc", [](DemoRun& r) { r.tmux().Type("\x1b"); }, 0, nullptr}, true},
    {{"ExitButton", [](DemoRun& r) { r.Click(kExitColumn, kButtonRow); }, 0, "TONEKIT Mouse Demo"}, false},
    {{"CtrlCWhileIdle", CtrlC, 255, "^C"}, true},
    {{"CtrlCDuringASong",
      [](DemoRun& r) {
        StartSong2(r);
        CtrlC(r);  // noticed at the song's next console write: its closing wipe
      },
      255, "^C"},
     false},
    {{"CtrlCTwiceDuringASong",
      [](DemoRun& r) {
        StartSong2(r);
        CtrlCUntilEnded(r);
      },
      255, "^C"},
     false},
    {{"Sigterm", [](DemoRun& r) { r.Signal(SIGTERM); }, 128 + SIGTERM, nullptr}, true},
    {{"SigtermDuringASong",
      [](DemoRun& r) {
        StartSong2(r);
        r.Signal(SIGTERM);
      },
      128 + SIGTERM, "Aria from"},
     false},
    {{"Sighup", [](DemoRun& r) { r.Signal(SIGHUP); }, 128 + SIGHUP, nullptr}, true},
    {{"Sigquit", [](DemoRun& r) { r.Signal(SIGQUIT); }, 128 + SIGQUIT, nullptr}, true},
    // A write to the terminal fails once (the terminal stays): the checked
    // write's run-time error, the terminal given back all the same, and the
    // report on standard error, since the screen could not take it.
    {{"RunTimeErrorFromAFailedWrite",
      [](DemoRun& r) {
        r.FailNextWrite();
        r.MoveTo(41, 13);  // the mouse cursor moves: the screen is written
      },
      101, nullptr},
     true,
     WithWriteFault(),
     "Runtime error 101 at "},
    {{"Sigsegv", [](DemoRun& r) { r.Signal(SIGSEGV); }, 128 + SIGSEGV, nullptr}, true},
    {{"Sigabrt", [](DemoRun& r) { r.Signal(SIGABRT); }, 128 + SIGABRT, nullptr}, true},
};

class DemoExitPaths : public testing::TestWithParam<DemoExitPath> {};

TEST_P(DemoExitPaths, LeaveTheTerminalAsItWas) {
  const DemoExitPath& path = GetParam();
  DemoRun run(path.options);
  ASSERT_TRUE(run.WaitReady()) << run.Describe();
  // The driver's cursor stands on a blank cell of row 13 ("Lower notes are").
  run.MoveTo(40, 13);
  ASSERT_TRUE(run.WaitMouseCursorAt(40, 13)) << run.Describe();
  ASSERT_NO_FATAL_FAILURE(RunExitPath(run, path));
  if (*path.errors == '\0') {
    EXPECT_EQ(run.Stderr(), "");
  } else {
    EXPECT_EQ(run.Stderr().rfind(path.errors, 0), 0u) << run.Stderr();
  }
  const auto cells = run.tmux().Cells();
  // (Not after the failed write: the frame that moved the cursor never
  // reached the terminal, which still shows it where it was.)
  for (std::size_t column = 0; column < 80 && !path.options.write_fault; ++column)
    EXPECT_NE(Bg(cells, 12, column), "48;2;170;170;170") << "the driver's cursor is taken away";
  if (path.demo_screen_stays) {
    EXPECT_TRUE(run.tmux().ScreenContains(" SONG3")) << "the screen as the demo left it";
    // Row 24's banner keeps its colours, the blank row below it gets the
    // terminal's own (a light terminal shows no black strip there).
    EXPECT_EQ(Bg(cells, 23, 10), "48;2;170;0;0");
    EXPECT_EQ(Bg(cells, 24, 10), "");
    EXPECT_EQ(Bg(cells, 11, 10), "48;2;0;0;0") << "blank rows between content keep the screen's black";
  }
  if (std::string(path.name) == "Esc") {
    // Esc leaves the text cursor after " SONG3 " on row 19: the prompt
    // comes on a line of its own.
    EXPECT_EQ(run.tmux().Cursor(), std::make_pair(0, 19));
  }
  if (std::string(path.name) == "ExitButton") {
    // Rows 1 and 2 stay, the rest is cleared, the prompt comes at row 3.
    const auto lines = run.tmux().Lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_NE(lines[1].find("TONEKIT 1.0"), std::string::npos);
    for (std::size_t row = 2; row < lines.size(); ++row) EXPECT_EQ(lines[row], "") << "row " << row + 1;
    EXPECT_EQ(run.tmux().Cursor(), std::make_pair(0, 2));
    // Those rows in the terminal's own colours, the banner in its own.
    EXPECT_EQ(Bg(cells, 1, 10), "48;2;0;0;170");
    for (std::size_t row = 2; row < 25; ++row)
      EXPECT_EQ(Bg(cells, row, 0) + Bg(cells, row, 79), "") << row + 1;
  }
}

// Keys typed before the demo starts: its start-up step reads the first, the
// rest wait in the keyboard buffer, as on the PC.
TEST(RealDemo, KeysTypedAheadGoToTheStartUpStepThenTheKeyboardBuffer) {
  {
    DemoOptions options;
    options.typed_ahead = "\x1b";
    DemoRun run(options);
    ASSERT_TRUE(run.WaitReady()) << run.Describe();
    run.MoveTo(40, 13);
    ASSERT_TRUE(run.WaitMouseCursorAt(40, 13)) << "still running: the start-up step read the Esc\n"
                                               << run.Describe();
    run.tmux().Type("\x1b");
    ASSERT_TRUE(run.WaitEnd());
    EXPECT_EQ(run.ExitStatus(), 0);
    run.ExpectTerminalAsBefore();
  }
  {
    DemoOptions options;
    options.typed_ahead = "q\x1b";
    DemoRun run(options);
    ASSERT_TRUE(run.WaitEnd()) << run.Describe();
    EXPECT_EQ(run.ExitStatus(), 0);
    EXPECT_TRUE(run.tmux().ScreenContains(" SONG3")) << "drawn, then ended by the Esc that waited";
    run.ExpectTerminalAsBefore();
  }
}

INSTANTIATE_TEST_SUITE_P(RealDemo, DemoExitPaths, testing::ValuesIn(kExitPaths),
                         tonekit_test::ExitPathName());

}  // namespace
}  // namespace hardening_test
