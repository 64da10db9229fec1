// The built demo's --help and --version: printed before the terminal is
// touched, and every other argument ignored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pty_process.h"
#include "shell.h"

namespace {

using tonekit_test::PtyProcess;
using tonekit_test::Shell;

const std::string kDemo = TONEKIT_DEMO;
const std::string kVersionLine = "tonekit-demo (TONEKIT) " TONEKIT_VERSION "\n";
const std::string kNoMouse =
    "Sorry, this program requires a mouse!\n"
    "Try compiling TONEDEMO for a demo of TONEKIT\n";

// Standard output of the demo with these arguments, its standard input and
// output not a terminal (so that a demo that starts ends at once).
std::string RunWithoutTerminal(const std::string& arguments, int* status) {
  return Shell("SDL_AUDIODRIVER=dummy " + kDemo + " " + arguments + " </dev/null 2>&1", status);
}

std::string OnTerminal(std::string text) {
  for (std::size_t i = 0; (i = text.find('\n', i)) != std::string::npos; i += 2) text.replace(i, 1, "\r\n");
  return text;
}

TEST(DemoCommandLine, HelpTellsHowToPlayAndLeave) {
  int status = -1;
  const std::string help = RunWithoutTerminal("--help", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(help.rfind("Usage: tonekit-demo [--help | --version]\n", 0), 0u) << help;
  for (const char* word : {"mouse", "SONG1", "EXIT", "Esc", "Ctrl-C", "--version"})
    EXPECT_NE(help.find(word), std::string::npos) << word << " in\n" << help;
}

// The first of the two words decides; anything else is no request.
TEST(DemoCommandLine, FirstOfTheTwoWordsDecides) {
  int status = -1;
  const std::string help = RunWithoutTerminal("--help", &status);
  ASSERT_EQ(status, 0);
  struct Case {
    const char* arguments;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"--version", kVersionLine},
      {"x --version", kVersionLine},
      {"--version --help", kVersionLine},
      {"-q --help --version", help},
      {"", kNoMouse},
      {"-h", kNoMouse},
      {"--helpx", kNoMouse},
      {"help", kNoMouse},
      {"--HELP -V version", kNoMouse},
      {"-- --versions", kNoMouse},
  };
  for (const Case& c : cases) {
    status = -1;
    EXPECT_EQ(RunWithoutTerminal(c.arguments, &status), c.expected) << c.arguments;
    EXPECT_EQ(status, 0) << c.arguments;
  }
}

PtyProcess::Options OnPty(std::vector<std::string> argv, const std::string& audio_file) {
  PtyProcess::Options options;
  options.argv = std::move(argv);
  options.env = {"TERM=xterm-256color", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio_file};
  return options;
}

// On a terminal: only the text reaches it, its settings stay as a new
// terminal's, and the sound device is never opened: the demo's host was
// not made.
TEST(DemoCommandLine, OnATerminalOnlyTheTextIsWritten) {
  const tonekit_test::TempDir dir;
  const std::string audio_file = dir / "audio.raw";
  PtyProcess untouched(OnPty({"/bin/true"}, audio_file));
  ASSERT_EQ(untouched.Wait(), 0);

  for (const char* word : {"--help", "--version"}) {
    int status = -1;
    const std::string expected = OnTerminal(RunWithoutTerminal(word, &status));
    PtyProcess demo(OnPty({kDemo, word}, audio_file));
    EXPECT_EQ(demo.Wait(), 0) << word;
    EXPECT_TRUE(demo.WaitForOutput(expected)) << word;
    EXPECT_EQ(demo.Output(), expected) << word;
    EXPECT_EQ(demo.Settings(), untouched.Settings()) << word;
    EXPECT_FALSE(tonekit_test::FileExists(audio_file)) << word;
  }
}

}  // namespace
