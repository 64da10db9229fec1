// tonekit play in a real terminal (tmux, SDL's disk audio driver): the
// progress line on stderr, Ctrl-C, and input typed meanwhile left for the
// shell.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "exit_paths.h"
#include "tmux_pane.h"

namespace {

using tonekit_test::ExitPath;
using tonekit_test::PaneRun;
using tonekit_test::WaitUntil;

const std::string kTonekit = TONEKIT_COMMAND;

// A pane running tonekit with `arguments` that then reports the exit status
// ("exit=N") and hands the terminal to an interactive shell.
tonekit_test::PaneOptions Tonekit(const std::string& arguments) {
  tonekit_test::PaneOptions options;
  options.environment = "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=disk.raw";
  options.command = kTonekit + " " + arguments;
  options.rows = 10;
  options.stderr_to_file = false;
  options.shell_after = true;
  return options;
}

TEST(TonekitInTerminal, ProgressLineAndTypedAheadInputForTheShell) {
  PaneRun run(Tonekit("play -e 'title \"Typed ahead\"; tempo 120; Q c d e f; Q g a b c+1'"));
  tonekit_test::Tmux& tmux = run.tmux();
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

struct CommandExitPath : ExitPath<PaneRun> {
  const char* arguments;
};

void PrintTo(const CommandExitPath& path, std::ostream* os) { *os << path.name; }

// Types `typed`, waits until `shown` is on the screen once the command runs,
// then Ctrl-C.
std::function<void(PaneRun&)> CtrlCOnceShown(const char* typed, const char* shown) {
  return [=](PaneRun& run) {
    if (*typed != '\0') run.tmux().Type(typed);
    ASSERT_TRUE(WaitUntil([&] { return run.tmux().ScreenContains(shown); }))
        << testing::PrintToString(run.tmux().Lines());
    run.tmux().Type("\x03");
  };
}

// Ctrl-C in a wait, and in beep -s reading the terminal: at once.
const CommandExitPath kExitPaths[] = {
    // The note sounding at the end of the progress line.
    {{"CtrlCWhilePlaying", CtrlCOnceShown("", "Long tune  0:00 / 0:32  c+1#"), 130, nullptr,
      std::chrono::seconds(5)},
     "play -e 'title \"Long tune\"; tempo 60; W c+1# d e f g a b c+1'"},
    // The terminal's echo of the line, then beep's copy of it.
    {{"CtrlCWhileBeepReads", CtrlCOnceShown("one\r", "one\none\n"), 130, nullptr, std::chrono::seconds(5)},
     "beep -s -l 10"},
};

class TonekitExitPaths : public testing::TestWithParam<CommandExitPath> {};

TEST_P(TonekitExitPaths, StopAtOnceWithExit130) {
  PaneRun run(Tonekit(GetParam().arguments));
  ASSERT_NO_FATAL_FAILURE(RunExitPath(run, GetParam()));
  ASSERT_TRUE(WaitUntil([&] { return run.tmux().ScreenContains("exit=130"); }))
      << testing::PrintToString(run.tmux().Lines());
  EXPECT_FALSE(run.tmux().ScreenContains("Long tune")) << testing::PrintToString(run.tmux().Lines());
}

INSTANTIATE_TEST_SUITE_P(TonekitInTerminal, TonekitExitPaths, testing::ValuesIn(kExitPaths),
                         tonekit_test::ExitPathName());

}  // namespace
