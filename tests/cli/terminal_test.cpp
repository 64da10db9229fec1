// tonekit play in a real terminal (tmux, SDL's disk audio driver): the
// progress line on stderr, Ctrl-C, and input typed meanwhile left for the
// shell.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "real_terminal.h"

namespace {

using terminal_test::TempDir;
using terminal_test::Tmux;
using terminal_test::WaitUntil;

const std::string kTonekit = TONEKIT_COMMAND;

// A pane running tonekit with `arguments` from a script that then reports the exit
// status and hands the terminal to an interactive shell.
std::string Script(const TempDir& dir, const std::string& arguments) {
  const std::string path = dir / "run.sh";
  std::ofstream(path) << "trap true INT\n"
                      << "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" << dir / "disk.raw"
                      << " " << kTonekit << " " << arguments << "\n"
                      << "echo \"exit=$?\"\n"
                      << "PS1='$ ' exec sh -i\n";
  return "sh " + path;
}

TEST(TonekitInTerminal, ProgressLineAndTypedAheadInputForTheShell) {
  TempDir dir;
  Tmux tmux(80, 10, Script(dir, "play -e 'title \"Typed ahead\"; tempo 120; Q c d e f; Q g a b c+1'"));
  ASSERT_TRUE(WaitUntil([&] { return tmux.ScreenContains("Typed ahead  0:0"); }))
      << testing::PrintToString(tmux.Lines());
  EXPECT_TRUE(tmux.ScreenContains(" / 0:04"));
  tmux.Type("echo ahead-$((6*7))\r");
  ASSERT_TRUE(WaitUntil([&] { return tmux.ScreenContains("ahead-42"); }))
      << testing::PrintToString(tmux.Lines());
  EXPECT_TRUE(tmux.ScreenContains("exit=0"));
  // The progress line was cleared at the end: the report stands alone on its
  // row. (The typed line's echo moved the progress line down a row; the
  // one it left behind is the terminal's echo at work.)
  const auto lines = tmux.Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "exit=0"), lines.end()) << testing::PrintToString(lines);
}

// Ctrl-C in a wait, and in beep -s reading the terminal.
TEST(TonekitInTerminal, CtrlCStopsAtOnceWithExit130) {
  const struct {
    const char* arguments;
    const char* typed;  // first
    const char* shown;  // then on the screen once it runs
  } cases[] = {
      // The note sounding at the end of the progress line.
      {"play -e 'title \"Long tune\"; tempo 60; W c+1# d e f g a b c+1'", "", "Long tune  0:00 / 0:32  c+1#"},
      // The terminal's echo of the line, then beep's copy of it.
      {"beep -s -l 10", "one\r", "one\none\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    TempDir dir;
    Tmux tmux(80, 10, Script(dir, c.arguments));
    if (*c.typed != '\0') tmux.Type(c.typed);
    ASSERT_TRUE(WaitUntil([&] { return tmux.ScreenContains(c.shown); }))
        << testing::PrintToString(tmux.Lines());
    tmux.Type("\x03");
    ASSERT_TRUE(WaitUntil([&] { return tmux.ScreenContains("exit=130"); }, std::chrono::milliseconds(5000)))
        << testing::PrintToString(tmux.Lines());
    EXPECT_FALSE(tmux.ScreenContains("Long tune")) << testing::PrintToString(tmux.Lines());
  }
}

}  // namespace
