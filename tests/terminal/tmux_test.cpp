// The probe on the real terminal host inside tmux: what it draws (with
// colours), clicks and keys, resizing, and every way out leaving the
// terminal's settings and modes as they were.
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "exit_paths.h"
#include "tmux_pane.h"

namespace terminal_test {
namespace {

using namespace std::chrono_literals;
using namespace tonekit_test;

// One run of the probe in its own tmux pane; it writes its pid to the file
// "ready" once it has drawn its screen.
class ProbeRun : public PaneRun {
 public:
  explicit ProbeRun(const std::string& probe_args = "", const std::string& env = "", int columns = 80,
                    int rows = 25, const std::string& before_probe = "")
      : PaneRun(Options(probe_args, env, columns, rows, before_probe)) {}

  bool WaitReady() { return WaitLineIn("ready"); }

 private:
  static PaneOptions Options(const std::string& probe_args, const std::string& env, int columns, int rows,
                             const std::string& before_probe) {
    PaneOptions o;
    o.command = std::string(TERMINAL_PROBE) + " --pid-file ready " + probe_args;
    o.environment =
        env +
        // A UTF-8 locale unless the test sets one.
        (env.find("LC_ALL=") == std::string::npos ? " LANG=C.UTF-8" : "") +
        // Sanitizer builds: the probe's own fault handler is what is tested.
        " SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null ASAN_OPTIONS=allow_user_segv_handler=1";
    o.columns = columns;
    o.rows = rows;
    o.before = before_probe;
    o.stderr_to_file = false;
    return o;
  }
};

std::string RowText(const PaneGrid& grid, std::size_t row) {
  std::string s;
  if (row < grid.size())
    for (const auto& cell : grid[row]) s += cell.text;
  return s;
}

TEST(RealTerminal, DrawsColoursAndGlyphsAndAnswersClicks) {
  ProbeRun run("", "COLORTERM=truecolor");
  ASSERT_TRUE(run.WaitReady());
  Tmux& t = run.tmux();
  PaneGrid g = t.Cells();
  ASSERT_GE(g.size(), 5u);
  EXPECT_EQ(RowText(g, 0).substr(0, 16), " TERMINAL PROBE ");
  EXPECT_EQ(g[0][1].fg, "38;2;255;255;255");
  EXPECT_EQ(g[0][1].bg, "48;2;170;0;0");
  EXPECT_EQ(g[1][6].fg, "38;2;170;85;0") << "brown";
  EXPECT_EQ(g[1][9].fg, "38;2;85;85;255");
  EXPECT_EQ(g[2][4].bg, "48;2;170;0;0");
  EXPECT_TRUE(g[3][0].blink);
  EXPECT_EQ(g[3][0].fg, "38;2;255;255;85");
  EXPECT_EQ(RowText(g, 4).substr(0, 31), "░▒▓█▐■ ╔═╗ é");
  EXPECT_EQ(t.Modes().substr(0, 4), "0 1 ") << "normal screen, cursor shown";
  EXPECT_EQ(g[12][40].bg, "48;2;0;0;0")
      << "no mouse cursor at the reset position: the pointer is not known yet";

  // A click at column 5, row 10: written on row 20, the pointer's cell inverted.
  t.Type(SgrMouse(0, 5, 10) + SgrMouse(0, 5, 10, true));
  ASSERT_TRUE(WaitUntil([&] { return t.ScreenContains("click 1 at 5,10 buttons 1"); }));
  g = t.Cells();
  EXPECT_EQ(g[19][0].fg, "38;2;255;255;85");
  EXPECT_EQ(g[19][0].bg, "48;2;0;0;170");
  EXPECT_EQ(g[9][4].bg, "48;2;170;170;170") << "the mouse cursor";
  EXPECT_EQ(g[9][4].fg, "38;2;0;0;0");

  // Moving the pointer moves the inverted cell; the screen's own cell returns.
  t.Type(SgrMouse(35, 20, 12));
  ASSERT_TRUE(WaitUntil([&] { return t.Cells()[11][19].bg == "48;2;170;170;170"; }));
  EXPECT_EQ(t.Cells()[9][4].bg, "48;2;0;0;0");

  // Right and middle buttons, and the X10 form of a report.
  t.Type(SgrMouse(2, 7, 7) + SgrMouse(2, 7, 7, true));
  ASSERT_TRUE(WaitUntil([&] { return t.ScreenContains("click 2 at 7,7 buttons 2"); }));
  t.Type(SgrMouse(1, 8, 8) + SgrMouse(1, 8, 8, true));
  ASSERT_TRUE(WaitUntil([&] { return t.ScreenContains("click 3 at 8,8 buttons 4"); })) << t.Lines()[19];
  t.Type(std::string("\x1b[M") + char(32) + char(32 + 3) + char(32 + 4) + "\x1b[M" + char(35) + char(35) +
         char(36));
  ASSERT_TRUE(WaitUntil([&] { return t.ScreenContains("click 4 at 3,4 buttons 1"); }));

  t.Type("\x1b");
  ASSERT_TRUE(run.WaitEnd());
  EXPECT_EQ(run.ExitStatus(), 0);
  run.ExpectTerminalAsBefore();
}

TEST(RealTerminal, KeysArriveInOrderAlsoWhileNotesPlay) {
  ProbeRun run;
  ASSERT_TRUE(run.WaitReady());
  Tmux& t = run.tmux();
  t.Type("b");
  t.Type("\x1b[A");
  t.Type("\x1bOP");
  t.Type("\xc3\xa9");
  ASSERT_TRUE(WaitUntil([&] { return t.ScreenContains("98.0 0.72 0.59 130.0"); })) << t.Lines()[20];

  // Typed while the probe is busy playing: read afterwards, in order.
  t.Type("p");
  ASSERT_TRUE(WaitUntil([&] { return t.ScreenContains("playing"); }));
  t.Type("q");
  t.Type("y");
  t.Type("\x1b[B");
  t.Type("z");
  ASSERT_TRUE(WaitUntil([&] { return t.ScreenContains("played"); }));
  ASSERT_TRUE(WaitUntil([&] { return t.ScreenContains("113.0 121.0 0.80 122.0"); })) << t.Lines()[20];
  t.Type("\x1b");
  ASSERT_TRUE(run.WaitEnd());
  EXPECT_EQ(run.ExitStatus(), 0);
}

// The driver reports the buttons as they are at the read: a click made
// while the program plays notes is lost, a press still held afterwards is
// seen, a tap while it polls counts.
TEST(RealTerminal, AClickWhileBusyIsLostAPressStillHeldIsSeen) {
  ProbeRun run;
  ASSERT_TRUE(run.WaitReady());
  Tmux& t = run.tmux();
  t.Type("p");
  ASSERT_TRUE(WaitUntil([&] { return t.ScreenContains("playing"); }));
  t.Type(SgrMouse(0, 5, 10) + SgrMouse(0, 5, 10, true));
  ASSERT_TRUE(WaitUntil([&] { return t.ScreenContains("played"); }));
  // The loop reads the mouse before the keyboard: once the key is logged,
  // a click it saw would be on the screen.
  t.Type("k");
  ASSERT_TRUE(WaitUntil([&] { return t.ScreenContains("107.0"); }));
  EXPECT_FALSE(t.ScreenContains("click")) << t.Lines()[19];

  t.Type("p");
  ASSERT_TRUE(WaitUntil([&] { return t.ScreenContains("playing"); }));
  t.Type(SgrMouse(0, 6, 11));
  ASSERT_TRUE(WaitUntil([&] { return t.ScreenContains("played"); }));
  ASSERT_TRUE(WaitUntil([&] { return t.ScreenContains("at 6,11 buttons 1"); })) << t.Lines()[19];
  // Released, then a key: once it is logged no note plays any more.
  t.Type(SgrMouse(0, 6, 11, true) + "m");
  ASSERT_TRUE(WaitUntil([&] { return t.ScreenContains("109.0"); }));
  t.Type(SgrMouse(0, 7, 12) + SgrMouse(0, 7, 12, true));
  ASSERT_TRUE(WaitUntil([&] { return t.ScreenContains("at 7,12 buttons 1"); })) << t.Lines()[19];
  t.Type("\x1b");
  ASSERT_TRUE(run.WaitEnd());
  EXPECT_EQ(run.ExitStatus(), 0);
}

// Only Esc is the Esc key: not Alt and a key, not what a terminal sends
// unasked (strings, a reply that comes late), which is dropped whole.
TEST(RealTerminal, AltKeysAndTheTerminalsStringsAreNeverEsc) {
  ProbeRun run;
  ASSERT_TRUE(run.WaitReady());
  Tmux& t = run.tmux();
  t.Type("\x1bx");                                             // Alt-x: character 0, scan 0x2D
  t.Type("\x1b]11;rgb:ffff/ffff/ffff\x07\x1b]0;title\x1b\\");  // OSC, ended by BEL and by ST
  t.Type("\x1bP1$r0;38:2::1:2:3m\x1b\\\x1b[?62;22c");          // a late answer to the colour query
  t.Type("\x1b_" + std::string(4096, 'z') + "k");              // an APC never ended: dropped at 4 KiB
  ASSERT_TRUE(WaitUntil([&] { return t.ScreenContains("107.0"); })) << t.Lines()[20];
  EXPECT_EQ(t.Lines()[20].substr(0, 10), "0.45 107.0");

  // Esc typed while the probe is busy, x a moment later: two keys, and the
  // Esc ends the probe when its turn comes, before the x (which would
  // throw) is read.
  t.Type("p");
  ASSERT_TRUE(WaitUntil([&] { return t.ScreenContains("playing"); }));
  t.Type("\x1b");
  std::this_thread::sleep_for(200ms);  // typed apart, beyond the quiet time
  t.Type("x");
  ASSERT_TRUE(run.WaitEnd());
  EXPECT_EQ(run.ExitStatus(), 0);
  run.ExpectTerminalAsBefore();
}

TEST(RealTerminal, ColourDepthFollowsTheTerminalsWord) {
  // Whatever the terminal running the tests says about itself is not said.
  const std::string unset =
      "-u COLORTERM -u XTERM_VERSION -u VTE_VERSION -u KONSOLE_VERSION -u WT_SESSION -u KITTY_WINDOW_ID "
      "-u TERM_PROGRAM ";
  const struct {
    const char* env;
    const char *fg, *bg;
  } depths[] = {
      {"COLORTERM=truecolor", "38;2;255;255;255", "48;2;170;0;0"},
      {"TERM=xterm XTERM_VERSION=\"XTerm(379)\"", "38;2;255;255;255", "48;2;170;0;0"},
      // tmux answers the colour query's device attributes but not its
      // status report: the depth stays what TERM says.
      {"TERM=screen-256color", "38;5;231", "48;5;124"},
      {"TERM=screen", "97", "41"},
      {"TERM=screen XTERM_VERSION=\"XTerm(379)\"", "97", "41"},  // the outer terminal's word
  };
  for (const auto& d : depths) {
    ProbeRun run("", unset + d.env);
    ASSERT_TRUE(run.WaitReady()) << d.env;
    const PaneGrid g = run.tmux().Cells();
    EXPECT_EQ(g[0][1].fg, d.fg) << d.env;
    EXPECT_EQ(g[0][1].bg, d.bg) << d.env;
    run.tmux().Type("\x1b");
    ASSERT_TRUE(run.WaitEnd());
  }
}

TEST(RealTerminal, NearestAsciiWhereTheLocaleIsNotUtf8) {
  ProbeRun run("", "LC_ALL=C LANG=C");
  ASSERT_TRUE(run.WaitReady());
  EXPECT_EQ(run.tmux().Lines()[4].substr(0, 12), ".:##]# +=+ e");
  run.tmux().Type("\x1b");
  ASSERT_TRUE(run.WaitEnd());
}

TEST(RealTerminal, TooSmallShowsANoticeAndResizingBackRedraws) {
  ProbeRun run;
  ASSERT_TRUE(run.WaitReady());
  Tmux& t = run.tmux();
  t.Resize(60, 20);
  ASSERT_TRUE(WaitUntil([&] { return t.ScreenContains("at least 80 columns and 25"); }));
  EXPECT_TRUE(t.ScreenContains("60 columns and 20 rows"));
  EXPECT_FALSE(t.ScreenContains("TERMINAL PROBE"));
  t.Type(SgrMouse(0, 3, 3) + SgrMouse(0, 3, 3, true));  // a click on the notice means nothing
  t.Type("k");                                          // but the program keeps running
  t.Resize(80, 25);
  ASSERT_TRUE(WaitUntil([&] { return t.ScreenContains("TERMINAL PROBE"); }));
  EXPECT_FALSE(t.ScreenContains("at least 80"));
  EXPECT_TRUE(t.ScreenContains("107.0"));
  EXPECT_FALSE(t.ScreenContains("click"));
  t.Type(SgrMouse(0, 4, 4) + SgrMouse(0, 4, 4, true));
  ASSERT_TRUE(WaitUntil([&] { return t.ScreenContains("click 1 at 4,4"); }));
  t.Type("\x1b");
  ASSERT_TRUE(run.WaitEnd());
  EXPECT_EQ(run.ExitStatus(), 0);
  run.ExpectTerminalAsBefore();
}

TEST(RealTerminal, AReportTheTooSmallTerminalCouldNotShowIsWrittenAfterTheRestore) {
  ProbeRun run("", "", 70, 20);
  ASSERT_TRUE(run.WaitReady());
  Tmux& t = run.tmux();
  ASSERT_TRUE(WaitUntil([&] { return t.ScreenContains("at least 80 columns"); }));
  t.Type("r");
  ASSERT_TRUE(run.WaitEnd());
  EXPECT_EQ(run.ExitStatus(), 201);
  EXPECT_TRUE(t.ScreenContains("Runtime error 201 at ")) << t.Run("capture-pane -p -t pane");
  run.ExpectTerminalAsBefore();
}

TEST(RealTerminal, AProgramThatOnlyPlaysNotesLeavesTheTerminalAlone) {
  ProbeRun run("--notes", "", 80, 25, "echo MARK-BEFORE; ");
  ASSERT_TRUE(run.WaitEnd());
  EXPECT_EQ(run.ExitStatus(), 0);
  EXPECT_TRUE(run.tmux().ScreenContains("MARK-BEFORE")) << "the screen was not cleared";
  run.ExpectTerminalAsBefore();
}

// Job control needs an interactive shell: the probe is stopped with SIGTSTP
// and brought back with the shell's fg, as a user would.
TEST(RealTerminal, StopAndContinueGiveTheTerminalBackAndTakeItAgain) {
  TempDir dir;
  Tmux t(80, 25, "env PS1='$ ' bash --norc --noprofile -i");
  ASSERT_TRUE(WaitUntil([&] { return t.ScreenContains("$"); }));
  const std::string before = t.Modes();
  t.Type("clear; stty -g > " + dir / "before\r");
  ASSERT_TRUE(WaitUntil([&] { return !ReadFile(dir / "before").empty(); }));
  t.Type("SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null " + std::string(TERMINAL_PROBE) + " --pid-file " +
         dir / "pid" + "\r");
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(dir / "pid").find('\n') != std::string::npos; }));
  ASSERT_TRUE(WaitUntil([&] { return t.Modes() != before; })) << "mouse reporting on";

  kill(std::stoi(ReadFile(dir / "pid")), SIGTSTP);
  ASSERT_TRUE(WaitUntil([&] { return t.ScreenContains("Stopped"); }));
  EXPECT_EQ(t.Modes(), before) << "mouse reporting off while stopped";

  t.Type("fg\r");
  ASSERT_TRUE(WaitUntil([&] { return t.Modes() != before; })) << "mouse reporting again";
  ASSERT_TRUE(WaitUntil([&] { return t.ScreenContains("TERMINAL PROBE") && !t.ScreenContains("Stopped"); }))
      << "the screen drawn again";
  t.Type(SgrMouse(0, 6, 6) + SgrMouse(0, 6, 6, true));
  ASSERT_TRUE(WaitUntil([&] { return t.ScreenContains("click 1 at 6,6"); }));
  t.Type("\x1b");
  ASSERT_TRUE(WaitUntil([&] { return t.Modes() == before; }));
  t.Type("echo $? > " + dir / "rc; stty -g > " + dir / "after\r");
  ASSERT_TRUE(WaitUntil([&] { return !ReadFile(dir / "after").empty(); }));
  EXPECT_EQ(ReadFile(dir / "rc"), "0\n");
  EXPECT_EQ(ReadFile(dir / "after"), ReadFile(dir / "before"));
  EXPECT_EQ(t.Modes(), before);
}

using ProbeExitPath = ExitPath<ProbeRun>;

void Key(ProbeRun& run, const char* bytes) { run.tmux().Type(bytes); }
void WaitingThen(ProbeRun& run, const std::function<void()>& then) {
  run.tmux().Type("w");
  ASSERT_TRUE(WaitUntil([&] { return run.tmux().ScreenContains("waiting"); }));
  then();
}

class ExitPaths : public testing::TestWithParam<ProbeExitPath> {};

TEST_P(ExitPaths, LeaveTheTerminalAsItWas) {
  ProbeRun run;
  ASSERT_TRUE(run.WaitReady());
  ASSERT_NO_FATAL_FAILURE(RunExitPath(run, GetParam()));
  EXPECT_TRUE(run.tmux().ScreenContains("TERMINAL PROBE")) << "the screen stays as the program left it";
}

const ProbeExitPath kExitPaths[] = {
    {"Esc", [](ProbeRun& r) { Key(r, "\x1b"); }, 0, nullptr},
    {"RunTimeError", [](ProbeRun& r) { Key(r, "r"); }, 201, "Runtime error 201 at "},
    {"CtrlC", [](ProbeRun& r) { Key(r, "\x03"); }, 255, "^C"},
    {"Sigint", [](ProbeRun& r) { r.Signal(SIGINT); }, 255, "^C"},
    {"Sigterm", [](ProbeRun& r) { r.Signal(SIGTERM); }, 128 + SIGTERM, nullptr},
    {"Sighup", [](ProbeRun& r) { r.Signal(SIGHUP); }, 128 + SIGHUP, nullptr},
    {"Sigquit", [](ProbeRun& r) { r.Signal(SIGQUIT); }, 128 + SIGQUIT, nullptr},
    {"Segfault", [](ProbeRun& r) { Key(r, "s"); }, 128 + SIGSEGV, nullptr},
    {"Sigbus", [](ProbeRun& r) { r.Signal(SIGBUS); }, 128 + SIGBUS, nullptr},
    {"Sigfpe", [](ProbeRun& r) { r.Signal(SIGFPE); }, 128 + SIGFPE, nullptr},
    {"Sigill", [](ProbeRun& r) { r.Signal(SIGILL); }, 128 + SIGILL, nullptr},
    {"Abort", [](ProbeRun& r) { Key(r, "a"); }, 128 + SIGABRT, nullptr},
    {"Terminate", [](ProbeRun& r) { Key(r, "t"); }, 128 + SIGABRT, nullptr},
    {"ExceptionOutOfTheProgram", [](ProbeRun& r) { Key(r, "x"); }, 128 + SIGABRT, nullptr},
    {"SigtermWhileWaiting", [](ProbeRun& r) { WaitingThen(r, [&] { r.Signal(SIGTERM); }); }, 128 + SIGTERM,
     nullptr},
    {"CtrlCAgainWhileAWaitIgnoresTheFirst",
     [](ProbeRun& r) {
       WaitingThen(r, [&] {
         ASSERT_TRUE(WaitUntil([&] {
           Key(r, "\x03");
           return r.Ended();
         }));
       });
     },
     255, nullptr},
};

INSTANTIATE_TEST_SUITE_P(RealTerminal, ExitPaths, testing::ValuesIn(kExitPaths), ExitPathName());

TEST(RealTerminal, ExitLikeTheDemoLeavesThePromptAtRowThree) {
  ProbeRun run;
  ASSERT_TRUE(run.WaitReady());
  run.tmux().Type("e");
  ASSERT_TRUE(run.WaitEnd());
  EXPECT_EQ(run.ExitStatus(), 0);
  run.ExpectTerminalAsBefore();
  EXPECT_EQ(run.tmux().Cursor(), std::make_pair(0, 2));
  const auto lines = run.tmux().Lines();
  EXPECT_NE(lines[0].find("TERMINAL PROBE"), std::string::npos);
  EXPECT_NE(lines[1].find("████"), std::string::npos);
  for (std::size_t row = 2; row < 25 && row < lines.size(); ++row) EXPECT_EQ(lines[row], "") << row;
  // The cleared rows in the terminal's own colours (tmux leaves such cells
  // out of its capture), the rows above in the program's.
  const PaneGrid g = run.tmux().Cells();
  EXPECT_EQ(g[0][1].bg, "48;5;124");
  for (std::size_t row = 2; row < g.size(); ++row)
    for (const PaneCell& cell : g[row]) EXPECT_EQ(cell.bg, "") << "row " << row + 1;
}

}  // namespace
}  // namespace terminal_test
